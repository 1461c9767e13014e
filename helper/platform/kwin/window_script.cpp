// The window-list script: written to a private file, loaded and run by
// KWin, unloaded again. It answers by calling a method on this process's
// own bus connection, which a connection filter takes off the wire on GDBus's
// worker thread, so no main loop has to turn while we wait.
#include "platform/kwin/window_script.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "platform/session/bus.h"

namespace helper::kwin {
namespace {

constexpr const char* kKWin = "org.kde.KWin";
constexpr const char* kSinkPath = "/local/quenlarch/helper/KWinWindows";
constexpr const char* kSinkInterface = "local.quenlarch.helper.KWinWindows";
// The script runs in KWin's own thread; a busy compositor may take a while.
constexpr auto kAnswerWait = std::chrono::milliseconds(1000);

// KWin 5.27's scripting names: clientList() in stacking order, each window's
// stackingOrder, frameGeometry, internalId (a QUuid), activeClient;
// transientFor (the parent window, also one set through xdg-foreign) and
// windowId (the X11 window, 0 for a Wayland client).
constexpr const char* kScript = R"JS(
(function () {
  var current = workspace.currentDesktop;
  var facts = function (w) {
    var g = w.frameGeometry;
    return { id: String(w.internalId), pid: w.pid, caption: String(w.caption),
      desktopFileName: String(w.desktopFileName || ""), resourceClass: String(w.resourceClass || ""),
      resourceName: String(w.resourceName || ""), frame: [g.x, g.y, g.width, g.height],
      transientFor: w.transientFor ? String(w.transientFor.internalId) : "",
      xwayland: !!w.windowId,
      stackingOrder: w.stackingOrder, opacity: w.opacity, minimized: !!w.minimized,
      hidden: !!w.hidden, desktopWindow: !!w.desktopWindow,
      onCurrentDesktop: !!(w.onAllDesktops || w.desktop == -1 || w.desktop == current),
      ordinary: !!(w.normalWindow || w.dialog || w.utility || w.toolbar || w.splash) };
  };
  var list = workspace.clientList(), out = [];
  for (var i = 0; i < list.length; i++) out.push(facts(list[i]));
  var screens = [];
  for (var s = 0; s < workspace.numScreens; s++) {
    var a = workspace.clientArea(KWin.ScreenArea, s, current);
    screens.push([a.x, a.y, a.width, a.height]);
  }
  var active = workspace.activeClient ? String(workspace.activeClient.internalId) : "";
@WATCH@
  callDBus("@SINK@", "@PATH@", "@IFACE@", "Put", "@TOKEN@",
           JSON.stringify({ windows: out, screens: screens, active: active }));
})();
)JS";

// Kept loaded, the script also reports every window whose names or parent
// change and every new window, as it is then. Its messages leave KWin on
// the same connection as every later script's report, so they arrive
// before the report of a listing made after them.
constexpr const char* kWatch = R"JS(
  var report = function (w) {
    callDBus("@SINK@", "@PATH@", "@IFACE@", "Changed", "@TOKEN@", JSON.stringify(facts(w)));
  };
  var watch = function (w) {
    var changed = function () { report(w); };
    var signals = ["desktopFileNameChanged", "windowClassChanged", "transientChanged"];
    for (var k = 0; k < signals.length; k++)
      if (w[signals[k]] && w[signals[k]].connect) w[signals[k]].connect(changed);
  };
  for (var j = 0; j < list.length; j++) watch(list[j]);
  workspace.clientAdded.connect(function (w) { report(w); watch(w); });
)JS";

// One answer slot: the filter fills it for the run whose token it carries.
// The watching script's change reports go to a list of their own.
struct Pending {
    std::mutex mutex;
    std::condition_variable ready;
    std::string token;
    std::optional<std::string> report;
    std::string watchToken;
    std::vector<std::string> changes;
    // KWin's unique bus name: only its calls are reports, so no other
    // client on the bus can hand this process a made-up window list.
    std::string kwinName;
    bool overflowed = false;  // more changes than are kept
};

// A window that changes its names faster than this during one picture
// makes the picture be refused rather than its reports kept.
constexpr std::size_t kMaxChanges = 4096;

Pending& pending() {
    static Pending p;
    return p;
}

GDBusMessage* takeReport(GDBusConnection* conn, GDBusMessage* message, gboolean incoming,
                         gpointer) {
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL ||
        g_strcmp0(g_dbus_message_get_path(message), kSinkPath) != 0 ||
        g_strcmp0(g_dbus_message_get_interface(message), kSinkInterface) != 0)
        return message;
    GVariant* body = g_dbus_message_get_body(message);
    if (body && g_variant_is_of_type(body, G_VARIANT_TYPE("(ss)"))) {
        const char* token = nullptr;
        const char* report = nullptr;
        g_variant_get(body, "(&s&s)", &token, &report);
        Pending& p = pending();
        std::lock_guard lock(p.mutex);
        const char* member = g_dbus_message_get_member(message);
        if (p.kwinName.empty() ||
            g_strcmp0(g_dbus_message_get_sender(message), p.kwinName.c_str()) != 0) {
            // Not KWin's: dropped.
        } else if (g_strcmp0(member, "Changed") == 0) {
            if (!p.watchToken.empty() && p.watchToken == token) {
                if (p.changes.size() < kMaxChanges)
                    p.changes.push_back(report);
                else
                    p.overflowed = true;
            }
        } else if (p.token == token) {  // a late answer to an abandoned run is dropped
            p.report = report;
            p.ready.notify_all();
        }
    }
    GDBusMessage* reply = g_dbus_message_new_method_reply(message);
    g_dbus_connection_send_message(conn, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(reply);
    g_object_unref(message);
    return nullptr;
}

// The filter goes on each connection once; a reopened bus is a new
// connection object, marked afresh.
void listenOn(GDBusConnection* conn) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (g_object_get_data(G_OBJECT(conn), "helper-kwin-windows")) return;
    g_dbus_connection_add_filter(conn, takeReport, nullptr, nullptr);
    g_object_set_data(G_OBJECT(conn), "helper-kwin-windows", GINT_TO_POINTER(1));
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// The script file, private to this user; removed when the run ends.
struct ScriptFile {
    std::string path;
    explicit ScriptFile(const std::string& source) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        std::string dir = runtime && *runtime ? runtime : "/tmp";
        std::string name = dir + "/helper-kwin-XXXXXX";
        int fd = mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) return;
        bool whole =
            ::write(fd, source.data(), source.size()) == static_cast<ssize_t>(source.size());
        close(fd);
        if (whole)
            path = name;
        else
            unlink(name.c_str());
    }
    ~ScriptFile() {
        if (!path.empty()) unlink(path.c_str());
    }
    ScriptFile(const ScriptFile&) = delete;
    ScriptFile& operator=(const ScriptFile&) = delete;
};

std::string callError(GError* error) {
    std::string cause = error ? error->message : "no answer";
    if (error) g_error_free(error);
    return cause;
}

// The unique name that owns org.kde.KWin now; empty when none does.
std::string ownerOfKWin(GDBusConnection* conn) {
    bus::Variant owner =
        bus::call(conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                  "GetNameOwner", g_variant_new("(s)", kKWin));
    if (!owner || !g_variant_is_of_type(owner.get(), G_VARIANT_TYPE("(s)"))) return {};
    const char* name = nullptr;
    g_variant_get(owner.get(), "(&s)", &name);
    return name ? name : "";
}

void unloadScript(GDBusConnection* conn, const std::string& plugin) {
    bus::call(conn, kKWin, "/Scripting", "org.kde.kwin.Scripting", "unloadScript",
              g_variant_new("(s)", plugin.c_str()));
}

// Loads `source` (its @TOKEN@ not yet filled) as a script, runs it and
// waits for its listing. The script is unloaded again unless `keep`, when
// `plugin` names it for the caller to unload.
std::variant<Snapshot, std::string> runListing(GDBusConnection* conn, std::string source, bool keep,
                                               std::string& plugin,
                                               std::string* tokenOut = nullptr) {
    static std::mutex runs;  // one script at a time: they share the answer slot
    std::lock_guard run(runs);
    static std::atomic<unsigned> counter{0};
    std::string token = std::to_string(getpid()) + "-" + std::to_string(++counter);
    if (tokenOut) {
        *tokenOut = token;
        std::lock_guard lock(pending().mutex);
        pending().watchToken = token;
        pending().changes.clear();
        pending().overflowed = false;
    }
    source = replaceAll(source, "@SINK@", g_dbus_connection_get_unique_name(conn));
    source = replaceAll(source, "@PATH@", kSinkPath);
    source = replaceAll(source, "@IFACE@", kSinkInterface);
    source = replaceAll(source, "@TOKEN@", token);
    ScriptFile file(source);
    if (file.path.empty()) return std::string("cannot write KWin's window-list script");
    std::string kwinName = ownerOfKWin(conn);
    if (kwinName.empty()) return std::string("KWin is not on the session bus");
    {
        std::lock_guard lock(pending().mutex);
        pending().token = token;
        pending().report.reset();
        pending().kwinName = kwinName;
    }

    plugin = "quenlarch-helper-windows-" + token;
    GError* error = nullptr;
    GVariant* loaded = g_dbus_connection_call_sync(
        conn, kKWin, "/Scripting", "org.kde.kwin.Scripting", "loadScript",
        g_variant_new("(ss)", file.path.c_str(), plugin.c_str()), G_VARIANT_TYPE("(i)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, bus::kTimeoutMs, nullptr, &error);
    if (!loaded) return "KWin did not load the window-list script: " + callError(error);
    gint32 id = -1;
    g_variant_get(loaded, "(i)", &id);
    g_variant_unref(loaded);
    if (id < 0) {
        unloadScript(conn, plugin);
        return std::string("KWin refused to load the window-list script");
    }
    // KWin 5 exports a loaded script at /ID, KWin 6 at /Scripting/ScriptID.
    bool started = false;
    std::string cause;
    for (std::string path : {"/" + std::to_string(id), "/Scripting/Script" + std::to_string(id)}) {
        GVariant* ran = g_dbus_connection_call_sync(
            conn, kKWin, path.c_str(), "org.kde.kwin.Script", "run", nullptr, nullptr,
            G_DBUS_CALL_FLAGS_NO_AUTO_START, bus::kTimeoutMs, nullptr, &error);
        if (ran) {
            g_variant_unref(ran);
            started = true;
            break;
        }
        cause = callError(error);
        error = nullptr;
    }
    std::optional<std::string> report;
    if (started) {
        std::unique_lock lock(pending().mutex);
        pending().ready.wait_for(lock, kAnswerWait, [] { return pending().report.has_value(); });
        report = std::move(pending().report);
        pending().token.clear();
    }
    if (!keep || !started || !report) unloadScript(conn, plugin);
    if (!started) return "KWin did not run the window-list script: " + cause;
    if (!report) return std::string("KWin's window-list script sent no answer");
    return parseSnapshot(*report);
}

}  // namespace

std::variant<Snapshot, std::string> readSnapshot() {
    GDBusConnection* conn = bus::sessionBus();
    if (!conn) return std::string("cannot reach the session bus to ask KWin for its windows");
    listenOn(conn);
    std::string plugin;
    return runListing(conn, replaceAll(kScript, "@WATCH@", ""), false, plugin);
}

std::mutex& WindowWatch::oneAtATime() {
    static std::mutex m;
    return m;
}

std::variant<std::unique_ptr<WindowWatch>, std::string> WindowWatch::start() {
    GDBusConnection* conn = bus::sessionBus();
    if (!conn) return std::string("cannot reach the session bus to ask KWin for its windows");
    listenOn(conn);
    std::unique_ptr<WindowWatch> watch(new WindowWatch(conn));
    auto read = runListing(conn, replaceAll(kScript, "@WATCH@", kWatch), true, watch->plugin_,
                           &watch->token_);
    if (auto* cause = std::get_if<std::string>(&read)) return *cause;
    watch->snapshot_ = std::move(std::get<Snapshot>(read));
    return watch;
}

WindowWatch::WindowWatch(GDBusConnection* conn) : conn_(conn), hold_(oneAtATime()) {
    g_object_ref(conn_);
}

WindowWatch::~WindowWatch() {
    if (!plugin_.empty()) unloadScript(conn_, plugin_);
    {
        std::lock_guard lock(pending().mutex);
        if (pending().watchToken == token_) {
            pending().watchToken.clear();
            pending().changes.clear();
        }
    }
    g_object_unref(conn_);
}

std::optional<std::vector<KWinWindow>> WindowWatch::changes() const {
    std::vector<std::string> reports;
    {
        std::lock_guard lock(pending().mutex);
        if (pending().overflowed) return std::nullopt;
        reports = pending().changes;
    }
    std::vector<KWinWindow> windows;
    for (const std::string& report : reports) {
        auto read = parseSnapshot("{\"windows\":[" + report + "],\"screens\":[]}");
        if (auto* s = std::get_if<Snapshot>(&read))
            windows.insert(windows.end(), s->windows.begin(), s->windows.end());
    }
    return windows;
}

}  // namespace helper::kwin
