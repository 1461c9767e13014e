// The screencopy client. A copy goes: capture_output → buffer events (the
// shm formats and sizes the compositor can write) → buffer_done → copy into
// our buffer → flags → ready (or failed).
#include "platform/wlroots/screencopy.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <vector>

#include "capture/scale_image.h"
#include "platform/wayland/dispatch.h"
#include "platform/wlroots/sway_ipc.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"

namespace helper::wlroots {
namespace {

// A copy that takes longer than this is a compositor that stopped answering.
constexpr std::chrono::milliseconds kCopyTimeout{3000};

struct OutputGlobal {
    std::uint32_t globalName = 0;
    wl_output* output = nullptr;
    std::string name;
};

struct Buffer {
    wl_buffer* buffer = nullptr;
    void* map = MAP_FAILED;
    std::size_t size = 0;
    std::uint32_t format = 0;
    int width = 0, height = 0, stride = 0;

    void release() {
        if (buffer) wl_buffer_destroy(buffer);
        if (map != MAP_FAILED) munmap(map, size);
        buffer = nullptr;
        map = MAP_FAILED;
        size = 0;
    }
};

struct Connection {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_shm* shm = nullptr;
    zwlr_screencopy_manager_v1* manager = nullptr;
    std::uint32_t managerVersion = 0;
    std::vector<OutputGlobal*> outputs;
    Buffer buffer;
    pid_t compositor = 0;

    ~Connection() {
        buffer.release();
        for (OutputGlobal* o : outputs) {
            if (o->output) wl_output_destroy(o->output);
            delete o;
        }
        if (manager) zwlr_screencopy_manager_v1_destroy(manager);
        if (shm) wl_shm_destroy(shm);
        if (registry) wl_registry_destroy(registry);
        if (display) wl_display_disconnect(display);
    }
};

void outputGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*,
                    const char*, int32_t) {}
void outputMode(void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {}
void outputDone(void*, wl_output*) {}
void outputScale(void*, wl_output*, int32_t) {}
void outputName(void* data, wl_output*, const char* name) {
    static_cast<OutputGlobal*>(data)->name = name ? name : "";
}
void outputDescription(void*, wl_output*, const char*) {}
const wl_output_listener kOutput = {outputGeometry, outputMode, outputDone,
                                    outputScale,    outputName, outputDescription};

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
              uint32_t version) {
    auto* c = static_cast<Connection*>(data);
    if (!std::strcmp(interface, wl_shm_interface.name) && !c->shm) {
        c->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (!std::strcmp(interface, zwlr_screencopy_manager_v1_interface.name) && !c->manager) {
        c->managerVersion = std::min<uint32_t>(version, 3);
        c->manager = static_cast<zwlr_screencopy_manager_v1*>(wl_registry_bind(
            registry, name, &zwlr_screencopy_manager_v1_interface, c->managerVersion));
    } else if (!std::strcmp(interface, wl_output_interface.name) && version >= 4) {
        // Version 4 names the output, as the window list does.
        auto* o = new OutputGlobal{name, nullptr, {}};
        o->output =
            static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 4));
        wl_output_add_listener(o->output, &kOutput, o);
        c->outputs.push_back(o);
    }
}

void onGlobalRemove(void* data, wl_registry*, uint32_t name) {
    auto* c = static_cast<Connection*>(data);
    for (auto it = c->outputs.begin(); it != c->outputs.end(); ++it)
        if ((*it)->globalName == name) {
            wl_output_destroy((*it)->output);
            delete *it;
            c->outputs.erase(it);
            return;
        }
}
const wl_registry_listener kRegistry = {onGlobal, onGlobalRemove};

std::mutex& copyMutex() {
    static std::mutex m;
    return m;
}
std::unique_ptr<Connection> connection;  // guarded by copyMutex()

std::unique_ptr<Connection> connect() {
    // libwayland reports protocol and connection errors on standard
    // error; they reach the caller as causes instead.
    wl_log_set_handler_client([](const char*, va_list) {});
    auto c = std::make_unique<Connection>();
    c->display = wl_display_connect(nullptr);
    if (!c->display) return nullptr;
    c->registry = wl_display_get_registry(c->display);
    wl_registry_add_listener(c->registry, &kRegistry, c.get());
    // The globals, then the outputs' names.
    platform::Deadline deadline = platform::deadlineAfter(platform::wayland::kAnswerTimeout);
    if (!platform::wayland::roundtrip(c->display, deadline) ||
        !platform::wayland::roundtrip(c->display, deadline))
        return nullptr;
    if (!c->manager || !c->shm) return nullptr;
    std::optional<pid_t> pid = peerPid(wl_display_get_fd(c->display));
    if (!pid) return nullptr;
    c->compositor = *pid;
    return c;
}

struct Copy {
    struct Offer {
        std::uint32_t format = 0;
        int width = 0, height = 0, stride = 0;
    };
    std::vector<Offer> offers;
    bool offersDone = false, ready = false, failed = false;
    std::uint32_t flags = 0;
};

void frameBuffer(void* data, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t width,
                 uint32_t height, uint32_t stride) {
    static_cast<Copy*>(data)->offers.push_back(
        {format, static_cast<int>(width), static_cast<int>(height), static_cast<int>(stride)});
}
void frameFlags(void* data, zwlr_screencopy_frame_v1*, uint32_t flags) {
    static_cast<Copy*>(data)->flags = flags;
}
void frameReady(void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {
    static_cast<Copy*>(data)->ready = true;
}
void frameFailed(void* data, zwlr_screencopy_frame_v1*) {
    static_cast<Copy*>(data)->failed = true;
}
void frameDamage(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void frameDmabuf(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {}
void frameBufferDone(void* data, zwlr_screencopy_frame_v1*) {
    static_cast<Copy*>(data)->offersDone = true;
}
const zwlr_screencopy_frame_v1_listener kFrame = {
    frameBuffer, frameFlags, frameReady, frameFailed, frameDamage, frameDmabuf, frameBufferDone};

// The memory layouts the picture writer reads directly.
std::optional<PixelFormat> pixelFormat(std::uint32_t shmFormat) {
    switch (shmFormat) {
        case WL_SHM_FORMAT_XRGB8888:
        case WL_SHM_FORMAT_ARGB8888:
            return PixelFormat::BGRA;
        case WL_SHM_FORMAT_XBGR8888:
        case WL_SHM_FORMAT_ABGR8888:
            return PixelFormat::RGBA;
        default:
            return std::nullopt;
    }
}

bool prepareBuffer(Connection& c, const Copy::Offer& offer) {
    Buffer& b = c.buffer;
    if (b.buffer && b.format == offer.format && b.width == offer.width &&
        b.height == offer.height && b.stride == offer.stride)
        return true;
    b.release();
    std::size_t size =
        static_cast<std::size_t>(offer.stride) * static_cast<std::size_t>(offer.height);
    int fd = memfd_create("helper-screencopy", MFD_CLOEXEC);
    if (fd < 0) return false;
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
        close(fd);
        return false;
    }
    b.map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (b.map == MAP_FAILED) {
        close(fd);
        return false;
    }
    wl_shm_pool* pool = wl_shm_create_pool(c.shm, fd, static_cast<int32_t>(size));
    b.buffer =
        wl_shm_pool_create_buffer(pool, 0, offer.width, offer.height, offer.stride, offer.format);
    wl_shm_pool_destroy(pool);
    close(fd);
    b.size = size;
    b.format = offer.format;
    b.width = offer.width;
    b.height = offer.height;
    b.stride = offer.stride;
    return b.buffer != nullptr;
}

const char* kGone = "the compositor closed the connection or stopped answering";

}  // namespace

// The picture at its configured size from a copied frame.
std::variant<capture::Picture, std::string> pictureOf(Frame frame) {
    const PixelView& p = frame.pixels;
    capture::PixelSize size = capture::pictureSize(p.width, p.height, 1.0f);
    if (!frame.yInverted && size.width == p.width && size.height == p.height)
        return capture::Picture{nullptr, p, std::move(frame.lease)};
    Bitmap own;
    own.width = p.width;
    own.height = p.height;
    own.stride = static_cast<std::size_t>(p.width) * 4;
    own.format = p.format;
    own.pixels.resize(own.stride * static_cast<std::size_t>(p.height));
    for (int row = 0; row < p.height; ++row) {
        int from = frame.yInverted ? p.height - 1 - row : row;
        std::copy_n(p.data + static_cast<std::size_t>(from) * p.stride, own.stride,
                    own.pixels.data() + static_cast<std::size_t>(row) * own.stride);
    }
    frame.lease.reset();
    if (size.width == p.width && size.height == p.height)
        return capture::Picture{std::make_shared<const Bitmap>(std::move(own)), {}, {}};
    Image image = capture::scaleToFit(std::move(own), static_cast<int>(size.width),
                                      static_cast<int>(size.height));
    if (!image) return std::string("cannot resample the picture to its configured size");
    return capture::Picture{std::move(image), {}, {}};
}

std::vector<std::string> outputNames() {
    std::lock_guard lock(copyMutex());
    if (connection && wl_display_get_error(connection->display) != 0) connection.reset();
    if (!connection) connection = connect();
    if (!connection ||
        !platform::wayland::roundtrip(connection->display,
                                      platform::deadlineAfter(platform::wayland::kAnswerTimeout))) {
        connection.reset();
        return {};
    }
    std::vector<std::string> names;
    for (const OutputGlobal* o : connection->outputs)
        if (!o->name.empty()) names.push_back(o->name);
    return names;
}

std::optional<pid_t> screencopyCompositor() {
    std::lock_guard lock(copyMutex());
    if (connection && wl_display_get_error(connection->display) != 0) connection.reset();
    if (!connection) connection = connect();
    if (!connection) return std::nullopt;
    return connection->compositor;
}

void dropConnection() {
    std::lock_guard lock(copyMutex());
    connection.reset();
}

std::variant<Frame, std::string> copyOutput(const std::string& outputName,
                                            const std::optional<platform::Rect>& region) {
    // Held until the picture is written: its pixels stay in the buffer.
    auto lock = std::make_shared<std::unique_lock<std::mutex>>(copyMutex());
    if (connection && wl_display_get_error(connection->display) != 0) connection.reset();
    if (!connection) connection = connect();
    if (!connection) return std::string("cannot connect to the Wayland compositor's screencopy");
    Connection& c = *connection;
    auto deadline = std::chrono::steady_clock::now() + kCopyTimeout;
    // Outputs come and go: take in the compositor's news first.
    if (!platform::wayland::roundtrip(c.display, deadline)) {
        connection.reset();
        return std::string(kGone);
    }
    OutputGlobal* target = nullptr;
    for (OutputGlobal* o : c.outputs)
        if (o->name == outputName) target = o;
    if (!target) return "the compositor has no output named " + outputName;

    Copy copy;
    zwlr_screencopy_frame_v1* frame = nullptr;
    if (region) {
        frame = zwlr_screencopy_manager_v1_capture_output_region(
            c.manager, 0, target->output, static_cast<int32_t>(std::lround(region->x)),
            static_cast<int32_t>(std::lround(region->y)),
            static_cast<int32_t>(std::lround(region->width)),
            static_cast<int32_t>(std::lround(region->height)));
    } else {
        frame = zwlr_screencopy_manager_v1_capture_output(c.manager, 0, target->output);
    }
    zwlr_screencopy_frame_v1_add_listener(frame, &kFrame, &copy);
    // Before version 3 the one buffer event is all there is.
    bool offered = platform::wayland::dispatchUntil(
        c.display,
        [&] {
            return copy.failed || copy.offersDone || (c.managerVersion < 3 && !copy.offers.empty());
        },
        deadline);
    auto fail = [&](std::string cause) -> std::variant<Frame, std::string> {
        zwlr_screencopy_frame_v1_destroy(frame);
        if (wl_display_get_error(c.display) != 0) connection.reset();
        return cause;
    };
    if (!offered) return fail(kGone);
    if (copy.failed) return fail("the compositor refused to copy output " + outputName);
    const Copy::Offer* chosen = nullptr;
    for (const Copy::Offer& offer : copy.offers)
        if (pixelFormat(offer.format) && offer.width > 0 && offer.height > 0 &&
            offer.stride >= offer.width * 4) {
            chosen = &offer;
            break;
        }
    if (!chosen)
        return fail("the compositor offers no shared-memory pixel format this program reads");
    if (!prepareBuffer(c, *chosen)) return fail("cannot make a shared-memory buffer for the copy");
    zwlr_screencopy_frame_v1_copy(frame, c.buffer.buffer);
    bool done = platform::wayland::dispatchUntil(
        c.display, [&] { return copy.ready || copy.failed; }, deadline);
    if (!done) return fail(kGone);
    if (copy.failed) return fail("the compositor failed to copy output " + outputName);
    zwlr_screencopy_frame_v1_destroy(frame);
    Frame out;
    out.pixels =
        PixelView{static_cast<const std::uint8_t*>(c.buffer.map), c.buffer.width, c.buffer.height,
                  static_cast<std::size_t>(c.buffer.stride), *pixelFormat(c.buffer.format)};
    out.yInverted = (copy.flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) != 0;
    out.lease = lock;
    return out;
}

}  // namespace helper::wlroots
