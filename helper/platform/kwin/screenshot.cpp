// ScreenShot2 requests on a private main context: every request goes out at
// once, and the pipes are drained as KWin writes them (KWin's writer blocks
// on a full pipe), all bounded by one deadline.
#include "platform/kwin/screenshot.h"

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/session/bus.h"

namespace helper::kwin {
namespace {

constexpr const char* kService = "org.kde.KWin.ScreenShot2";
constexpr const char* kPath = "/org/kde/KWin/ScreenShot2";
// A picture takes KWin a frame or two to render plus the copy into the
// pipe: tens of milliseconds, more on a loaded machine; far more than that
// means KWin is stuck.
constexpr int kDeadlineMs = 3000;
// Larger pipes mean fewer wake-ups for an 8 MB picture.
constexpr int kPipeSize = 1 << 20;
// No screen KWin drives comes near this: a reply claiming more is refused.
constexpr std::size_t kMaxBytes = std::size_t(1) << 30;

// QImage formats KWin sends: RGB32, ARGB32, ARGB32_Premultiplied; on a
// little-endian machine all three lie in memory as B, G, R, A.
constexpr guint32 kRgb32 = 4, kArgb32 = 5, kArgb32Premultiplied = 6;

struct Request {
    int fd = -1;  // our end of the pipe, non-blocking
    // Sized ahead of the reads (zeroed once); `filled` of them hold pixels.
    std::vector<std::uint8_t> bytes;
    std::size_t filled = 0;
    // Room for `count` bytes in all, the ones read so far kept.
    void makeRoom(std::size_t count) {
        if (count > bytes.size()) bytes.resize(count);
    }
    bool eof = false;
    bool answered = false;
    GVariant* reply = nullptr;
    std::string error;
    bool gone = false;
    bool cancelled = false;
    GMainContext* context = nullptr;
    guint source = 0;
    void stopReading() {
        if (!source) return;
        if (GSource* s = g_main_context_find_source_by_id(context, source)) g_source_destroy(s);
        source = 0;
    }
    ~Request() {
        stopReading();
        if (fd >= 0) close(fd);
        if (reply) g_variant_unref(reply);
    }
};

struct Batch {
    GMainLoop* loop = nullptr;
    std::vector<std::unique_ptr<Request>> requests;
    bool expired = false;

    bool done() const {
        for (const auto& r : requests)
            if (!r->answered || (r->error.empty() && !r->eof)) return false;
        return true;
    }
    void check() {
        if (done()) g_main_loop_quit(loop);
    }
};

struct Callback {
    Batch* batch;
    Request* request;
};

guint32 member(GVariant* dict, const char* key, bool* found) {
    guint32 value = 0;
    *found = g_variant_lookup(dict, key, "u", &value) != 0;
    return value;
}

// The pixels described by the reply, checked against what came through the
// pipe: a picture with fewer (or more) bytes than it claims is refused.
Shot finish(Request& r) {
    Shot shot;
    if (!r.error.empty()) {
        shot.error = r.error;
        shot.gone = r.gone;
        shot.cancelled = r.cancelled;
        return shot;
    }
    GVariant* dict = g_variant_get_child_value(r.reply, 0);
    bool w = false, h = false, st = false, f = false;
    guint32 width = member(dict, "width", &w), height = member(dict, "height", &h);
    guint32 stride = member(dict, "stride", &st), format = member(dict, "format", &f);
    const char* type = nullptr;
    bool raw = g_variant_lookup(dict, "type", "&s", &type) && g_strcmp0(type, "raw") == 0;
    g_variant_unref(dict);
    if (!raw || !w || !h || !st || !f) {
        shot.error = "KWin's screenshot reply does not describe raw pixels";
    } else if (format != kRgb32 && format != kArgb32 && format != kArgb32Premultiplied) {
        shot.error = "KWin sent pixels in an unknown format (" + std::to_string(format) + ")";
    } else if (width == 0 || height == 0 || width > 65535 || height > 65535 ||
               stride < std::size_t(width) * 4) {
        shot.error = "KWin's screenshot reply gives an impossible size";
    } else if (r.filled != std::size_t(stride) * height) {
        shot.error = "KWin sent " + std::to_string(r.filled) + " bytes for a " +
                     std::to_string(width) + "x" + std::to_string(height) + " picture of " +
                     std::to_string(std::size_t(stride) * height);
    } else {
        r.bytes.resize(r.filled);
        shot.bitmap = Bitmap{static_cast<int>(width), static_cast<int>(height), stride,
                             PixelFormat::BGRA, std::move(r.bytes)};
        shot.premultiplied = format == kArgb32Premultiplied;
        if (format == kRgb32)  // its fourth byte is padding, not coverage
            for (std::size_t y = 0; y < height; ++y)
                for (std::size_t x = 0; x < width; ++x)
                    shot.bitmap.pixels[y * stride + x * 4 + 3] = 255;
    }
    return shot;
}

gboolean drain(gint fd, GIOCondition, gpointer data) {
    auto* cb = static_cast<Callback*>(data);
    Request& r = *cb->request;
    for (;;) {
        // Each read goes straight into the picture's buffer, as much as the
        // pipe holds; the buffer grows only past what the reply announced.
        if (r.filled == r.bytes.size()) {
            if (r.filled + kPipeSize > kMaxBytes) {
                r.error = "KWin sent more pixels than any screen holds";
                break;
            }
            r.makeRoom(std::min(kMaxBytes, std::max(r.filled * 2, r.filled + kPipeSize)));
        }
        ssize_t n = read(fd, r.bytes.data() + r.filled, r.bytes.size() - r.filled);
        if (n > 0) r.filled += static_cast<std::size_t>(n);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return G_SOURCE_CONTINUE;
        if (n < 0) r.error = std::string("reading KWin's pixels failed: ") + g_strerror(errno);
        break;
    }
    r.eof = true;
    r.source = 0;
    cb->batch->check();
    return G_SOURCE_REMOVE;
}

void answered(GObject* source, GAsyncResult* result, gpointer data) {
    auto* cb = static_cast<Callback*>(data);
    Request& r = *cb->request;
    GError* error = nullptr;
    r.reply = g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(source), nullptr,
                                                              result, &error);
    r.answered = true;
    if (!r.reply) {
        char* remote = error ? g_dbus_error_get_remote_error(error) : nullptr;
        r.gone = remote && g_str_has_suffix(remote, ".InvalidWindow");
        r.cancelled = remote && g_str_has_suffix(remote, ".Cancelled");
        if (error) g_dbus_error_strip_remote_error(error);
        r.error = std::string("KWin's screenshot service refused: ") +
                  (error ? error->message : "no reply");
        if (remote && g_str_has_suffix(remote, "NoAuthorized"))
            r.error +=
                " (the program needs a desktop entry whose "
                "X-KDE-DBUS-Restricted-Interfaces lists org.kde.KWin.ScreenShot2)";
        g_free(remote);
        if (error) g_error_free(error);
    } else {
        GVariant* dict = g_variant_get_child_value(r.reply, 0);
        guint32 stride = 0, height = 0;
        if (g_variant_lookup(dict, "stride", "u", &stride) &&
            g_variant_lookup(dict, "height", "u", &height) &&
            std::size_t(stride) * height <= kMaxBytes)
            r.makeRoom(std::size_t(stride) * height);
        g_variant_unref(dict);
    }
    cb->batch->check();
}

GVariant* options() {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&b, "{sv}", "include-cursor", g_variant_new_boolean(FALSE));
    g_variant_builder_add(&b, "{sv}", "include-decoration", g_variant_new_boolean(TRUE));
    g_variant_builder_add(&b, "{sv}", "native-resolution", g_variant_new_boolean(FALSE));
    return g_variant_builder_end(&b);
}

// One call per parameter tuple (each naming the pipe as handle 0), all
// answered within one deadline.
// `expectedBytes`, when known, sizes each pipe's buffer before the first
// read, so the pixels land in their final place without regrowing.
std::vector<Shot> run(const char* method, std::vector<GVariant*> parameters,
                      std::size_t expectedBytes = 0) {
    std::vector<Shot> shots(parameters.size());
    GDBusConnection* conn = bus::sessionBus();
    if (!conn) {
        for (GVariant* p : parameters) g_variant_unref(g_variant_ref_sink(p));
        for (Shot& s : shots) s.error = "cannot reach the session bus to ask KWin for a picture";
        return shots;
    }
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    Batch batch;
    batch.loop = g_main_loop_new(context, FALSE);
    std::vector<std::unique_ptr<Callback>> callbacks;
    for (GVariant* p : parameters) {
        auto request = std::make_unique<Request>();
        if (expectedBytes > 0 && expectedBytes <= kMaxBytes) request->makeRoom(expectedBytes);
        auto cb = std::make_unique<Callback>(Callback{&batch, request.get()});
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) {
            g_variant_unref(g_variant_ref_sink(p));
            request->answered = true;
            request->error = std::string("cannot make a pipe: ") + g_strerror(errno);
        } else {
            fcntl(ends[0], F_SETFL, O_NONBLOCK);
            fcntl(ends[0], F_SETPIPE_SZ, kPipeSize);
            request->fd = ends[0];
            request->context = context;
            GUnixFDList* fds = g_unix_fd_list_new();
            g_unix_fd_list_append(fds, ends[1], nullptr);
            close(ends[1]);  // the list holds its own copy until the call is sent
            // On this context, not GLib's global one (where g_unix_fd_add goes).
            GSource* readable =
                g_unix_fd_source_new(ends[0], static_cast<GIOCondition>(G_IO_IN | G_IO_HUP));
            g_source_set_callback(readable, G_SOURCE_FUNC(drain), cb.get(), nullptr);
            request->source = g_source_attach(readable, context);
            g_source_unref(readable);
            g_dbus_connection_call_with_unix_fd_list(
                conn, kService, kPath, kService, method, p, G_VARIANT_TYPE("(a{sv})"),
                G_DBUS_CALL_FLAGS_NO_AUTO_START, kDeadlineMs, fds, nullptr, answered, cb.get());
            g_object_unref(fds);
        }
        batch.requests.push_back(std::move(request));
        callbacks.push_back(std::move(cb));
    }
    GSource* timer = g_timeout_source_new(kDeadlineMs + 100);
    g_source_set_callback(
        timer,
        [](gpointer data) -> gboolean {
            auto* b = static_cast<Batch*>(data);
            b->expired = true;
            g_main_loop_quit(b->loop);
            return G_SOURCE_REMOVE;
        },
        &batch, nullptr);
    g_source_attach(timer, context);
    if (!batch.done()) g_main_loop_run(batch.loop);
    g_source_destroy(timer);
    g_source_unref(timer);
    // Calls still out finish on this context with cancelled results: turn
    // it until every callback has run, so none outlives its request.
    for (auto& r : batch.requests) {
        r->stopReading();
        if (!r->eof && r->error.empty())
            r->error = "KWin's screenshot service did not finish in time";
    }
    while (true) {
        bool waiting = false;
        for (auto& r : batch.requests) waiting = waiting || !r->answered;
        if (!waiting) break;
        g_main_context_iteration(context, TRUE);
    }
    for (std::size_t i = 0; i < shots.size(); ++i) shots[i] = finish(*batch.requests[i]);
    batch.requests.clear();
    g_main_loop_unref(batch.loop);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return shots;
}

}  // namespace

Shot captureArea(const Box& area) {
    GVariant* p = g_variant_new("(iiuu@a{sv}h)", area.x, area.y, static_cast<guint32>(area.width),
                                static_cast<guint32>(area.height), options(), 0);
    return std::move(run("CaptureArea", {p}).front());
}

Shot captureScreen(const std::string& name, const Box& expected) {
    GVariant* p = g_variant_new("(s@a{sv}h)", name.c_str(), options(), 0);
    std::size_t bytes = std::size_t(std::max(expected.width, 0)) * 4 * std::max(expected.height, 0);
    return std::move(run("CaptureScreen", {p}, bytes).front());
}

std::vector<Shot> captureWindows(const std::vector<std::string>& uuids) {
    std::vector<GVariant*> parameters;
    for (const std::string& uuid : uuids)
        parameters.push_back(g_variant_new("(s@a{sv}h)", uuid.c_str(), options(), 0));
    return run("CaptureWindow", std::move(parameters));
}

}  // namespace helper::kwin
