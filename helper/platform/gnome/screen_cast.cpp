// Mutter's screen cast of the primary monitor: a cast session over D-Bus
// (org.gnome.Mutter.ScreenCast: CreateSession, RecordMonitor, Start, then
// the stream's PipeWire node in PipeWireStreamAdded) and one frame read from
// that node through libpipewire. libpipewire is opened on first use rather
// than linked, so commands that never cast do not load it.
#include "platform/gnome/screen_cast.h"

#include <dlfcn.h>
#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <array>
#include <chrono>
#include <mutex>
#include <optional>

#include "platform/session/bus.h"

// libspa's format and pod-builder macros are C: compound literals and
// statement expressions, which pedantic C++ warns about at every use.
#pragma GCC diagnostic ignored "-Wpedantic"

namespace helper::gnome {
namespace {

constexpr const char* kService = "org.gnome.Mutter.ScreenCast";
constexpr int kCallTimeoutMs = 1000;
// The node appears and delivers its first frame within a few hundred
// milliseconds on a software renderer.
constexpr int kFrameTimeoutMs = 3000;

// The few libpipewire functions used, looked up once.
struct PipeWire {
    // Types come from the header declarations, so calls through the table are checked like direct
    // ones. A function added here also needs its lookUp line in pipeWire(), or its pointer stays
    // null.
    decltype(&pw_init) init;
    decltype(&pw_log_set_level) logSetLevel;
    decltype(&pw_main_loop_new) mainLoopNew;
    decltype(&pw_main_loop_get_loop) mainLoopGetLoop;
    decltype(&pw_main_loop_run) mainLoopRun;
    decltype(&pw_main_loop_quit) mainLoopQuit;
    decltype(&pw_main_loop_destroy) mainLoopDestroy;
    decltype(&pw_context_new) contextNew;
    decltype(&pw_context_connect) contextConnect;
    decltype(&pw_context_destroy) contextDestroy;
    decltype(&pw_core_disconnect) coreDisconnect;
    decltype(&pw_properties_new) propertiesNew;
    decltype(&pw_stream_new) streamNew;
    decltype(&pw_stream_add_listener) streamAddListener;
    decltype(&pw_stream_connect) streamConnect;
    decltype(&pw_stream_update_params) streamUpdateParams;
    decltype(&pw_stream_dequeue_buffer) streamDequeueBuffer;
    decltype(&pw_stream_queue_buffer) streamQueueBuffer;
    decltype(&pw_stream_destroy) streamDestroy;
};

template <class F>
bool lookUp(void* library, const char* name, F& function) {
    function = reinterpret_cast<F>(dlsym(library, name));
    return function != nullptr;
}

// Null when the library or one of the symbols is missing; otherwise a complete table whose pw_init
// has run, since `loaded` is assigned last. The first outcome is final: call_once does not try
// again, so a library installed later is found only by a new process.
const PipeWire* pipeWire() {
    static std::once_flag once;
    static std::optional<PipeWire> loaded;
    std::call_once(once, [] {
        // The handle stays open, because the pointers in `loaded` lead into the library. RTLD_NOW
        // makes unresolved dependencies fail here and not at some later call.
        void* lib = dlopen("libpipewire-0.3.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return;
        PipeWire p{};
        bool ok = lookUp(lib, "pw_init", p.init) &&
                  lookUp(lib, "pw_log_set_level", p.logSetLevel) &&
                  lookUp(lib, "pw_main_loop_new", p.mainLoopNew) &&
                  lookUp(lib, "pw_main_loop_get_loop", p.mainLoopGetLoop) &&
                  lookUp(lib, "pw_main_loop_run", p.mainLoopRun) &&
                  lookUp(lib, "pw_main_loop_quit", p.mainLoopQuit) &&
                  lookUp(lib, "pw_main_loop_destroy", p.mainLoopDestroy) &&
                  lookUp(lib, "pw_context_new", p.contextNew) &&
                  lookUp(lib, "pw_context_connect", p.contextConnect) &&
                  lookUp(lib, "pw_context_destroy", p.contextDestroy) &&
                  lookUp(lib, "pw_core_disconnect", p.coreDisconnect) &&
                  lookUp(lib, "pw_properties_new", p.propertiesNew) &&
                  lookUp(lib, "pw_stream_new", p.streamNew) &&
                  lookUp(lib, "pw_stream_add_listener", p.streamAddListener) &&
                  lookUp(lib, "pw_stream_connect", p.streamConnect) &&
                  lookUp(lib, "pw_stream_update_params", p.streamUpdateParams) &&
                  lookUp(lib, "pw_stream_dequeue_buffer", p.streamDequeueBuffer) &&
                  lookUp(lib, "pw_stream_queue_buffer", p.streamQueueBuffer) &&
                  lookUp(lib, "pw_stream_destroy", p.streamDestroy);
        if (!ok) return;
        p.init(nullptr, nullptr);
        p.logSetLevel(SPA_LOG_LEVEL_NONE);  // standard error is for our diagnostics
        loaded = p;
    });
    return loaded ? &*loaded : nullptr;
}

// The PipeWire node of a started cast of the primary monitor.
struct Cast {
    std::string session;
    std::uint32_t node = 0;
};

// Shared by startCast and its signal callback. It lives on startCast's stack, so the subscription
// has to end before that function returns.
struct NodeWait {
    GMainLoop* loop;
    std::optional<std::uint32_t> node;
};

// The reply is dropped: the caller already has its frame or its error. Each path that got a
// session from CreateSession has to end here, or the session may stay open while this program is
// on the bus.
void stopCast(GDBusConnection* bus, const Cast& cast) {
    bus::call(bus, kService, cast.session.c_str(), "org.gnome.Mutter.ScreenCast.Session", "Stop",
              nullptr, kCallTimeoutMs);
}

// On success the session is left running and the caller owes it a stopCast; with an error string
// it was stopped here or never created.
std::variant<Cast, std::string> startCast(GDBusConnection* bus) {
    bus::Variant created =
        bus::call(bus, kService, "/org/gnome/Mutter/ScreenCast", "org.gnome.Mutter.ScreenCast",
                  "CreateSession", g_variant_new("(a{sv})", nullptr), kCallTimeoutMs);
    if (!created || !g_variant_is_of_type(created.get(), G_VARIANT_TYPE("(o)")))
        return std::string("Mutter's screen cast does not answer");
    Cast cast;
    const char* path = nullptr;
    g_variant_get(created.get(), "(&o)", &path);
    cast.session = path;

    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&props, "{sv}", "cursor-mode", g_variant_new_uint32(0));  // hidden
    bus::Variant recorded =
        bus::call(bus, kService, cast.session.c_str(), "org.gnome.Mutter.ScreenCast.Session",
                  "RecordMonitor", g_variant_new("(sa{sv})", "", &props), kCallTimeoutMs);
    if (!recorded || !g_variant_is_of_type(recorded.get(), G_VARIANT_TYPE("(o)"))) {
        stopCast(bus, cast);
        return std::string("Mutter's screen cast cannot record the primary monitor");
    }
    const char* stream = nullptr;
    g_variant_get(recorded.get(), "(&o)", &stream);

    // The node is announced by a signal once the cast starts: listen on a
    // main context of this thread's own.
    GMainContext* context = g_main_context_new();
    // GDBus delivers a signal in the context that is thread-default at the time of subscribing, so
    // the push has to come first. Otherwise the loop below would not see the signal and would run
    // into its timeout.
    g_main_context_push_thread_default(context);
    NodeWait wait{g_main_loop_new(context, FALSE), std::nullopt};
    // Subscribed before Start, because the node may be announced before the Start reply is in.
    // Such an early signal stays queued on `context` until the loop runs. The path filter lets
    // through only the stream just recorded.
    guint subscription = g_dbus_connection_signal_subscribe(
        bus, nullptr, "org.gnome.Mutter.ScreenCast.Stream", "PipeWireStreamAdded", stream, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
           GVariant* parameters, gpointer data) {
            auto* w = static_cast<NodeWait*>(data);
            if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(u)"))) {
                std::uint32_t node = 0;
                g_variant_get(parameters, "(u)", &node);
                w->node = node;
            }
            g_main_loop_quit(w->loop);
        },
        &wait, nullptr);
    bus::Variant started =
        bus::call(bus, kService, cast.session.c_str(), "org.gnome.Mutter.ScreenCast.Session",
                  "Start", nullptr, kCallTimeoutMs);
    if (started) {
        // Attached to `context` by hand, since g_timeout_add would use the default context, which
        // this loop does not run. This wait and the one in readFrame each get the full 3000 ms, so
        // together they can take 6 seconds.
        GSource* timer = g_timeout_source_new(kFrameTimeoutMs);
        g_source_set_callback(
            timer,
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            wait.loop, nullptr);
        g_source_attach(timer, context);
        g_main_loop_run(wait.loop);
        g_source_destroy(timer);
        g_source_unref(timer);
    }
    // The callback holds the address of `wait`, so it is unsubscribed before the loop is released;
    // the context is popped before its last reference here goes.
    g_dbus_connection_signal_unsubscribe(bus, subscription);
    g_main_loop_unref(wait.loop);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    if (!started || !wait.node) {
        stopCast(bus, cast);
        return std::string(started ? "Mutter's screen cast gave no PipeWire stream"
                                   : "Mutter's screen cast did not start");
    }
    cast.node = *wait.node;
    return cast;
}

// State of one read, handed to the stream and timer callbacks as `data`. Without
// PW_STREAM_FLAG_RT_PROCESS they run on the thread that runs the loop, so no lock is needed. The
// callback that ends the wait leaves `frame` or `error` and quits the loop.
struct Reader {
    const PipeWire* pw;
    pw_main_loop* loop = nullptr;
    pw_stream* stream = nullptr;
    spa_video_info_raw format{};
    bool haveFormat = false;
    std::optional<Bitmap> frame;
    std::string error;
};

// Byte positions of red, green and blue in a 4-byte pixel of `format`.
std::optional<std::array<int, 3>> channels(std::uint32_t format) {
    // SPA names give the byte order in memory: a BGRx pixel is the bytes B, G, R, x, so red is
    // byte 2, green 1 and blue 0. The cases match the formats readFrame offers; one added there
    // needs a case here, or onProcess skips its frames.
    switch (format) {
        case SPA_VIDEO_FORMAT_BGRx:
        case SPA_VIDEO_FORMAT_BGRA:
            return std::array<int, 3>{2, 1, 0};
        case SPA_VIDEO_FORMAT_RGBx:
        case SPA_VIDEO_FORMAT_RGBA:
            return std::array<int, 3>{0, 1, 2};
        case SPA_VIDEO_FORMAT_xRGB:
        case SPA_VIDEO_FORMAT_ARGB:
            return std::array<int, 3>{1, 2, 3};
        case SPA_VIDEO_FORMAT_xBGR:
        case SPA_VIDEO_FORMAT_ABGR:
            return std::array<int, 3>{3, 2, 1};
        default:
            return std::nullopt;
    }
}

void onParamChanged(void* data, uint32_t id, const spa_pod* param) {
    auto* r = static_cast<Reader*>(data);
    if (!param || id != SPA_PARAM_Format) return;
    uint32_t mediaType = 0, mediaSubtype = 0;
    if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 ||
        mediaType != SPA_MEDIA_TYPE_video || mediaSubtype != SPA_MEDIA_SUBTYPE_raw)
        return;
    if (spa_format_video_raw_parse(param, &r->format) < 0) return;
    r->haveFormat = true;
    std::uint8_t buffer[256];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_pod* params[1];
    // Answers the format with the buffer kinds accepted, as a bit mask: plain memory and memory
    // files. DMA-BUFs are left out, since onProcess reads through an ordinary pointer. The pod
    // lies inside `buffer`, which has to live until streamUpdateParams returns.
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))));
    r->pw->streamUpdateParams(r->stream, params, 1);
}

void onProcess(void* data) {
    auto* r = static_cast<Reader*>(data);
    // A dequeued buffer is held by this side until it is queued back, so skipped ones go through
    // streamQueueBuffer below as well; otherwise the producer would run out of buffers to fill.
    pw_buffer* b = r->pw->streamDequeueBuffer(r->stream);
    if (!b) return;
    const spa_data& d = b->buffer->datas[0];
    auto order = channels(r->format.format);
    int width = static_cast<int>(r->format.size.width);
    int height = static_cast<int>(r->format.size.height);
    // Buffers without pixels (cursor-only updates) and corrupt ones are
    // skipped; a frame is taken only whole.
    if (r->haveFormat && order && d.data && d.chunk && d.chunk->size > 0 &&
        !(d.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) && width > 0 && height > 0) {
        auto stride = static_cast<std::size_t>(d.chunk->stride);
        // The last row is counted without padding: 1366x768 with a stride of 5504 needs 5504 * 767
        // + 5464 = 4227032 bytes. That has to fit in the buffer after the offset and in the
        // chunk's stated size.
        std::size_t needed =
            stride * static_cast<std::size_t>(height - 1) + static_cast<std::size_t>(width) * 4;
        std::size_t offset = d.chunk->offset % (d.maxsize ? d.maxsize : 1);
        if (stride >= static_cast<std::size_t>(width) * 4 && offset + needed <= d.maxsize &&
            needed <= d.chunk->size) {
            const auto* src = static_cast<const std::uint8_t*>(d.data) + offset;
            // The pixels are copied, because the producer may overwrite the buffer once it is
            // queued back. Target rows are packed, so the two strides differ when the source pads
            // its rows.
            Bitmap bitmap;
            bitmap.width = width;
            bitmap.height = height;
            bitmap.stride = static_cast<std::size_t>(width) * 4;
            bitmap.format = PixelFormat::RGBA;
            bitmap.pixels.resize(bitmap.stride * static_cast<std::size_t>(height));
            for (int y = 0; y < height; ++y) {
                const std::uint8_t* in = src + static_cast<std::size_t>(y) * stride;
                std::uint8_t* out =
                    bitmap.pixels.data() + static_cast<std::size_t>(y) * bitmap.stride;
                for (int x = 0; x < width; ++x, in += 4, out += 4) {
                    out[0] = in[(*order)[0]];
                    out[1] = in[(*order)[1]];
                    out[2] = in[(*order)[2]];
                    // Opaque whatever the source's remaining byte holds; in the x formats its
                    // value is undefined.
                    out[3] = 255;
                }
            }
            r->frame = std::move(bitmap);
        }
    }
    r->pw->streamQueueBuffer(r->stream, b);
    // Without a frame the loop goes on, so a later buffer can still serve until onTimeout ends the
    // wait.
    if (r->frame) r->pw->mainLoopQuit(r->loop);
}

void onStateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error) {
    auto* r = static_cast<Reader*>(data);
    if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED) {
        // PipeWire may give no text here; the fallback keeps `error` from being empty, which is
        // what readFrame tests.
        r->error = error ? error : "the stream ended";
        r->pw->mainLoopQuit(r->loop);
    }
}

void onTimeout(void* data, uint64_t) {
    auto* r = static_cast<Reader*>(data);
    r->error = "no frame arrived within " + std::to_string(kFrameTimeoutMs) + " ms";
    r->pw->mainLoopQuit(r->loop);
}

// Blocks the calling thread in a main loop of its own until a callback quits it. Timer, stream,
// core, context and loop are released in the reverse of the order they were made, as each depends
// on those made before it.
std::variant<Bitmap, std::string> readFrame(const PipeWire* pw, std::uint32_t node) {
    Reader reader{pw};
    reader.loop = pw->mainLoopNew(nullptr);
    if (!reader.loop) return std::string("PipeWire: no main loop");
    pw_loop* loop = pw->mainLoopGetLoop(reader.loop);
    pw_context* context = pw->contextNew(loop, nullptr, 0);
    pw_core* core = context ? pw->contextConnect(context, nullptr, 0) : nullptr;
    // Stands unless a later step replaces it: this is the answer when the context, the core or the
    // stream cannot be made.
    std::variant<Bitmap, std::string> result = std::string("PipeWire does not answer");
    if (core) {
        reader.stream =
            pw->streamNew(core, "helper-screen-cast",
                          pw->propertiesNew(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                            "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
        pw_stream_events events{};
        events.version = PW_VERSION_STREAM_EVENTS;
        events.state_changed = onStateChanged;
        events.param_changed = onParamChanged;
        events.process = onProcess;
        // The stream keeps pointers to `events`, `listener` and `reader`, not copies, so
        // streamDestroy has to run while all three are in scope.
        spa_hook listener{};
        std::uint8_t buffer[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        spa_rectangle defaultSize = SPA_RECTANGLE(1920, 1080), minSize = SPA_RECTANGLE(1, 1),
                      maxSize = SPA_RECTANGLE(16384, 16384);
        spa_fraction rate = SPA_FRACTION(30, 1), minRate = SPA_FRACTION(0, 1),
                     maxRate = SPA_FRACTION(1000, 1);
        const spa_pod* params[1];
        // The 9 counts the default, BGRx, listed first, and then eight alternatives with BGRx
        // among them. The ranges read default, minimum, maximum: 1920x1080 is only a preference,
        // and sizes from 1x1 to 16384x16384 are accepted. A minimum rate of 0/1 admits a variable
        // rate.
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
            SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
            SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
            SPA_POD_CHOICE_ENUM_Id(
                9, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA, SPA_VIDEO_FORMAT_xRGB,
                SPA_VIDEO_FORMAT_ARGB, SPA_VIDEO_FORMAT_xBGR, SPA_VIDEO_FORMAT_ABGR),
            SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defaultSize, &minSize, &maxSize),
            SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&rate, &minRate, &maxRate)));
        if (reader.stream) {
            pw->streamAddListener(reader.stream, &listener, &events, &reader);
            spa_source* timer = pw_loop_add_timer(loop, onTimeout, &reader);
            // 3000 ms becomes 3 s and 0 ns. The time is relative (the final false), and without an
            // interval the timer fires once.
            timespec timeout{kFrameTimeoutMs / 1000, (kFrameTimeoutMs % 1000) * 1000000L};
            pw_loop_update_timer(loop, timer, &timeout, nullptr, false);
            // MAP_BUFFERS has PipeWire map memory files; without it `d.data` in onProcess would be
            // null for them and each frame would be skipped.
            auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT |
                                                      PW_STREAM_FLAG_MAP_BUFFERS);
            if (pw->streamConnect(reader.stream, PW_DIRECTION_INPUT, node, flags, params, 1) == 0)
                pw->mainLoopRun(reader.loop);
            else
                reader.error = "the stream could not be connected";
            pw_loop_destroy_source(loop, timer);
            pw->streamDestroy(reader.stream);
        }
        // The frame is looked at first, so an error noted after it was taken does not discard it.
        if (reader.frame)
            result = std::move(*reader.frame);
        else if (!reader.error.empty())
            result = "PipeWire: " + reader.error;
        pw->coreDisconnect(core);
    }
    if (context) pw->contextDestroy(context);
    pw->mainLoopDestroy(reader.loop);
    return result;
}

}  // namespace

std::variant<Bitmap, std::string> castPrimaryMonitor() {
    // Looked up before the bus is touched, so no cast is started that could not be read.
    const PipeWire* pw = pipeWire();
    if (!pw) return std::string("PipeWire's client library is not installed");
    GDBusConnection* bus = bus::sessionBus();
    if (!bus) return std::string("there is no session bus");
    auto started = startCast(bus);
    if (auto* error = std::get_if<std::string>(&started)) return *error;
    const Cast& cast = std::get<Cast>(started);
    auto frame = readFrame(pw, cast.node);
    // Stopped only after readFrame is done, because the node exists only as long as the session
    // does. A failed read passes here too.
    stopCast(bus, cast);
    return frame;
}

}  // namespace helper::gnome
