// AT-SPI's active window, read over the accessibility bus with every
// request of one round in flight at once, and the choice of the front
// window between it and the compositor's own list.
#include "platform/session/wayland_focus.h"

#include <gio/gdesktopappinfo.h>

#include "platform/atspi/a11y_bus.h"
#include "platform/session/bus.h"
#include "platform/session/wayland.h"
#include "platform/window_list.h"

namespace helper::platform {
namespace {

constexpr int kActiveState = 1;  // ATSPI_STATE_ACTIVE
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";

struct Node {
    std::string bus;
    std::string path;
};

struct Request {
    Node node;
    const char* interface;
    const char* method;
    GVariant* parameters;  // floating, consumed by the call
};

struct Batch {
    int pending = 0;
    std::vector<bus::Variant> replies;
};

struct Slot {
    Batch* batch;
    std::size_t index;
};

// Sends every request at once on a private main context and waits for the
// replies until the common deadline; a request that gets none has a null
// reply.
std::vector<bus::Variant> callAll(GDBusConnection* conn, std::vector<Request> requests) {
    Batch batch;
    batch.replies.resize(requests.size());
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GCancellable* cancel = g_cancellable_new();
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const Request& r = requests[i];
        ++batch.pending;
        g_dbus_connection_call(
            conn, r.node.bus.c_str(), r.node.path.c_str(), r.interface, r.method, r.parameters,
            nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, bus::kTimeoutMs, cancel,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* slot = static_cast<Slot*>(data);
                slot->batch->replies[slot->index] = bus::Variant(
                    g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
                --slot->batch->pending;
                delete slot;
            },
            new Slot{&batch, i});
    }
    // At the deadline every call still waiting is cancelled; cancelled calls
    // complete too, so every slot is freed before the loop ends.
    GSource* timer = g_timeout_source_new(bus::kTimeoutMs);
    g_source_set_callback(
        timer,
        [](gpointer data) -> gboolean {
            g_cancellable_cancel(static_cast<GCancellable*>(data));
            return G_SOURCE_REMOVE;
        },
        cancel, nullptr);
    g_source_attach(timer, context);
    while (batch.pending > 0) g_main_context_iteration(context, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
    g_object_unref(cancel);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return std::move(batch.replies);
}

std::vector<Node> childrenOf(GVariant* reply) {
    std::vector<Node> nodes;
    if (!reply || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(a(so))"))) return nodes;
    GVariantIter* iter = nullptr;
    g_variant_get(reply, "(a(so))", &iter);
    const char* name = nullptr;
    const char* path = nullptr;
    while (g_variant_iter_next(iter, "(&s&o)", &name, &path)) nodes.push_back({name, path});
    g_variant_iter_free(iter);
    return nodes;
}

std::uint64_t statesOf(GVariant* reply) {
    if (!reply || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(au)"))) return 0;
    GVariantIter* iter = nullptr;
    g_variant_get(reply, "(au)", &iter);
    std::uint64_t bits = 0;
    guint32 word = 0;
    for (int i = 0; i < 2 && g_variant_iter_next(iter, "u", &word); ++i)
        bits |= static_cast<std::uint64_t>(word) << (32 * i);
    g_variant_iter_free(iter);
    return bits;
}

std::string nameOf(GVariant* reply) {
    if (!reply || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(v)"))) return {};
    GVariant* inner = nullptr;
    g_variant_get(reply, "(v)", &inner);
    bus::Variant owned(inner);
    if (!g_variant_is_of_type(inner, G_VARIANT_TYPE_STRING)) return {};
    return g_variant_get_string(inner, nullptr);
}

}  // namespace

std::optional<ActiveWindow> pickActiveWindow(const std::vector<AccessibleApp>& apps) {
    for (const AccessibleApp& app : apps) {
        if (app.pid <= 0) continue;
        for (const AccessibleWindow& w : app.windows)
            if ((w.states >> kActiveState) & 1u) return ActiveWindow{app.pid, w.name};
    }
    return std::nullopt;
}

std::vector<AccessibleApp> accessibleApps() {
    GDBusConnection* conn = atspi::a11yBus();
    if (!conn) return {};
    auto roots = callAll(
        conn, {{{atspi::kRegistry, atspi::kRootPath}, kAccessible, "GetChildren", nullptr}});
    std::vector<Node> appNodes = childrenOf(roots[0].get());

    // Round two: each application's pid and its top-level windows.
    std::vector<Request> requests;
    for (const Node& app : appNodes) {
        requests.push_back({{"org.freedesktop.DBus", "/org/freedesktop/DBus"},
                            "org.freedesktop.DBus",
                            "GetConnectionUnixProcessID",
                            g_variant_new("(s)", app.bus.c_str())});
        requests.push_back({app, kAccessible, "GetChildren", nullptr});
    }
    auto replies = callAll(conn, std::move(requests));
    std::vector<AccessibleApp> apps(appNodes.size());
    std::vector<std::pair<std::size_t, Node>> windows;
    for (std::size_t i = 0; i < appNodes.size(); ++i) {
        if (GVariant* pid = replies[2 * i].get();
            pid && g_variant_is_of_type(pid, G_VARIANT_TYPE("(u)"))) {
            guint32 value = 0;
            g_variant_get(pid, "(u)", &value);
            apps[i].pid = static_cast<pid_t>(value);
        }
        for (Node& w : childrenOf(replies[2 * i + 1].get())) windows.emplace_back(i, std::move(w));
    }

    // Round three: every window's states and name.
    requests.clear();
    for (const auto& [app, node] : windows) {
        requests.push_back({node, kAccessible, "GetState", nullptr});
        requests.push_back({node, "org.freedesktop.DBus.Properties", "Get",
                            g_variant_new("(ss)", kAccessible, "Name")});
    }
    replies = callAll(conn, std::move(requests));
    for (std::size_t i = 0; i < windows.size(); ++i)
        apps[windows[i].first].windows.push_back(
            {nameOf(replies[2 * i + 1].get()), statesOf(replies[2 * i].get())});
    return apps;
}

std::optional<FrontChoice> chooseFront(
    const std::vector<AccessibleApp>& apps,
    const std::optional<std::vector<wayland::Toplevel>>& toplevels) {
    std::optional<ActiveWindow> accessible = pickActiveWindow(apps);
    if (!toplevels) {
        if (accessible) return FrontChoice{accessible->pid, "", accessible->title};
        return std::nullopt;
    }
    std::optional<wayland::Toplevel> activated = wayland::activatedToplevel(*toplevels);
    if (!activated) return std::nullopt;
    FrontChoice choice{std::nullopt, activated->appId, activated->title};
    if (accessible && accessible->title == activated->title) {
        choice.pid = accessible->pid;
        return choice;
    }
    // Toolkits that mark nothing active without keyboard focus still show
    // the window: one accessible window of that title, and only one, names
    // its process.
    std::optional<pid_t> owner;
    int matches = 0;
    for (const AccessibleApp& app : apps)
        for (const AccessibleWindow& w : app.windows)
            if (app.pid > 0 && w.name == activated->title) {
                owner = app.pid;
                ++matches;
            }
    if (matches == 1) choice.pid = owner;
    return choice;
}

namespace {

// An application known only by its app id: the desktop entry of that id
// gives its identity and name; without one it goes by the id itself and has
// no bundle identifier, as an X application without an entry.
RunningApp appOfId(const std::string& appId) {
    RunningApp app;
    app.pid = -1;
    if (appId.empty()) return app;
    app.localizedName = appId;
    std::string file = appId + ".desktop";
    if (GDesktopAppInfo* info = g_desktop_app_info_new(file.c_str())) {
        app.bundleId = appId;
        if (const char* name = g_app_info_get_name(G_APP_INFO(info))) app.localizedName = name;
        g_object_unref(info);
    }
    return app;
}

// The one on-screen X window of that title, as its owner and its own hints.
struct XWindowOwner {
    pid_t pid = 0;
    WindowHints hints;
};

std::optional<XWindowOwner> xWindowOwnerByTitle(const std::string& title) {
    std::optional<std::vector<WindowRecord>> records = onScreenWindows();
    if (!records || title.empty()) return std::nullopt;
    std::optional<XWindowOwner> owner;
    int matches = 0;
    for (const WindowRecord& r : *records)
        if (r.name == title && r.ownerPid && *r.ownerPid > 0) {
            owner = XWindowOwner{*r.ownerPid, r.hints};
            ++matches;
        }
    return matches == 1 ? owner : std::nullopt;
}

}  // namespace

std::optional<WaylandFront> waylandFront() {
    if (!isWayland(currentSession())) return std::nullopt;
    WaylandFront front;
    std::optional<FrontChoice> choice = chooseFront(accessibleApps(), wayland::foreignToplevels());
    if (!choice) return front;
    // An XWayland window has no accessible twin when its application speaks
    // no AT-SPI; the one X window of that title names its process then.
    // The window then names its application by its own hints (WM_CLASS).
    WindowHints hints;
    if (!choice->pid)
        if (auto owner = xWindowOwnerByTitle(choice->title)) {
            choice->pid = owner->pid;
            hints = owner->hints;
        }
    front.title = choice->title;
    front.pid = choice->pid;
    // A Wayland app id is the desktop-entry id, the clue a GTK application
    // id gives on X.
    if (!choice->appId.empty()) hints.gtkApplicationId = choice->appId;
    front.app = choice->pid ? runningApplication(*choice->pid, hints) : appOfId(choice->appId);
    return front;
}

}  // namespace helper::platform
