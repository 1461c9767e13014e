// fake_a11y_app: an accessible application written straight on the
// accessibility bus, for tests that need one misbehaving in ways a toolkit
// never would. It maps one X window (class "Fakeapp", its real pid),
// registers with the registry and serves an application whose one frame
// (active) holds --elements N labels, each with a text of --text-bytes
// bytes (with --focused the first label holds the focus, as a search of the
// frame finds). It prints "ready WINDOW" once the window is framed and the
// registry has taken the application, then obeys line commands on standard
// input, answering "ok":
//   flood SECONDS   broadcast focus events as fast as the bus takes them
//   fake N          register N made-up application names with the registry
//   quit            (end of input also quits)
#include <atspi/atspi-constants.h>
#include <gio/gio.h>
#include <glib-unix.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// The served paths lie under this one: /root, /frame and the labels /e0, /e1 and so on. main()
// registers it as one subtree, so labels need no registration of their own.
constexpr const char* kBase = "/org/a11y/atspi/accessible";
constexpr const char* kRoot = "/org/a11y/atspi/accessible/root";
constexpr const char* kFrame = "/org/a11y/atspi/accessible/frame";

// GDBus checks incoming arguments and our replies against these signatures, so a change here needs
// the matching format string in callMethod() or getProperty(). introspect() counts on exactly
// three interfaces.
const char* kXml =
    "<node>"
    "<interface name='org.a11y.atspi.Accessible'>"
    "<method name='GetChildAtIndex'><arg type='i' direction='in'/>"
    "<arg type='(so)' direction='out'/></method>"
    "<method name='GetChildren'><arg type='a(so)' direction='out'/></method>"
    "<method name='GetIndexInParent'><arg type='i' direction='out'/></method>"
    "<method name='GetRole'><arg type='u' direction='out'/></method>"
    "<method name='GetRoleName'><arg type='s' direction='out'/></method>"
    "<method name='GetLocalizedRoleName'><arg type='s' direction='out'/></method>"
    "<method name='GetState'><arg type='au' direction='out'/></method>"
    "<method name='GetAttributes'><arg type='a{ss}' direction='out'/></method>"
    "<method name='GetApplication'><arg type='(so)' direction='out'/></method>"
    "<method name='GetInterfaces'><arg type='as' direction='out'/></method>"
    "<property name='Name' type='s' access='read'/>"
    "<property name='Description' type='s' access='read'/>"
    "<property name='Parent' type='(so)' access='read'/>"
    "<property name='ChildCount' type='i' access='read'/>"
    "<property name='AccessibleId' type='s' access='read'/>"
    "</interface>"
    "<interface name='org.a11y.atspi.Text'>"
    "<method name='GetText'><arg type='i' direction='in'/><arg type='i' direction='in'/>"
    "<arg type='s' direction='out'/></method>"
    "<property name='CharacterCount' type='i' access='read'/>"
    "</interface>"
    "<interface name='org.a11y.atspi.Collection'>"
    "<method name='GetMatches'><arg type='(aiia{ss}iaiiasib)' direction='in'/>"
    "<arg type='u' direction='in'/><arg type='i' direction='in'/><arg type='b' direction='in'/>"
    "<arg type='a(so)' direction='out'/></method>"
    "</interface>"
    "</node>";

// Both are set in main() before the subtree is registered, and the handlers use them without a
// null check.
GDBusConnection* bus;
GDBusNodeInfo* info;
// The options are read before anything is served and stay fixed afterwards, so the tree looks the
// same to each caller.
int elements = 0;
bool focused = false;
std::string text;
std::string title = "Fake app";

// -1 for the root, -2 for the frame, else the label's index; -3 unknown.
int which(const gchar* path) {
    if (g_strcmp0(path, kRoot) == 0) return -1;
    if (g_strcmp0(path, kFrame) == 0) return -2;
    if (g_str_has_prefix(path, "/org/a11y/atspi/accessible/e")) {
        // With three elements, /e2 gives 2, while /e3 fails the range check and falls through to
        // -3.
        int i = atoi(path + strlen("/org/a11y/atspi/accessible/e"));
        if (i >= 0 && i < elements) return i;
    }
    return -3;
}

std::string labelPath(int i) {
    return std::string(kBase) + "/e" + std::to_string(i);
}

// Builds the (so) pair by which accessibility objects refer to each other: our unique bus name and
// an object path. The result is a floating reference, taken over by the container or reply it is
// put in.
GVariant* refTo(const std::string& path) {
    return g_variant_new("(so)", g_dbus_connection_get_unique_name(bus), path.c_str());
}

// Handles the calls of all three interfaces. Text and Collection have one method each and are
// settled by interface; what remains is Accessible, chosen by method name. An unknown path is not
// refused: -3 falls into the last case of the choices below, for instance a label's role but no
// children and no Text interface.
void callMethod(GDBusConnection*, const gchar*, const gchar* path, const gchar* interface,
                const gchar* method, GVariant* parameters, GDBusMethodInvocation* call, gpointer) {
    int node = which(path);
    // Returning a value uses up the invocation, so each path through this function must call reply
    // exactly once.
    auto reply = [&](GVariant* value) { g_dbus_method_invocation_return_value(call, value); };
    if (g_strcmp0(interface, "org.a11y.atspi.Text") == 0) {
        gint32 start = 0, end = -1;
        g_variant_get(parameters, "(ii)", &start, &end);
        // Each label's text starts with its number, so no two are equal.
        std::string own = std::to_string(node) + text;
        size_t size = own.size();
        // Both ends are clamped to the text, and a negative end means up to its end. For label 3
        // with 16 text bytes, `own` has 17: (0, -1) gives all 17, (2, 5) gives "xxx", (5, 2) gives
        // an empty string, and a start of 50 becomes 17. The text is ASCII, so byte and character
        // offsets agree.
        size_t from = std::min<size_t>(static_cast<size_t>(std::max(start, 0)), size);
        size_t to = end < 0 ? size : std::min<size_t>(static_cast<size_t>(end), size);
        reply(g_variant_new("(s)", own.substr(from, to > from ? to - from : 0).c_str()));
        return;
    }
    if (g_strcmp0(interface, "org.a11y.atspi.Collection") == 0) {
        // Whatever the rule asks, the focused label is the one match.
        GVariantBuilder list;
        // The explicit type lets the builder end with no entries, which is the answer when nothing
        // is focused.
        g_variant_builder_init(&list, G_VARIANT_TYPE("a(so)"));
        if (focused && elements > 0) g_variant_builder_add_value(&list, refTo(labelPath(0)));
        reply(g_variant_new("(@a(so))", g_variant_builder_end(&list)));
        return;
    }
    std::string m = method;
    if (m == "GetChildren") {
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("a(so)"));
        // The root holds the frame, the frame holds the labels, and labels hold nothing.
        // ChildCount and Parent in getProperty() describe the same tree and must change along with
        // this.
        if (node == -1)
            g_variant_builder_add_value(&list, refTo(kFrame));
        else if (node == -2)
            for (int i = 0; i < elements; ++i)
                g_variant_builder_add_value(&list, refTo(labelPath(i)));
        reply(g_variant_new("(@a(so))", g_variant_builder_end(&list)));
    } else if (m == "GetChildAtIndex") {
        gint32 i = 0;
        g_variant_get(parameters, "(i)", &i);
        reply(g_variant_new("(@(so))", refTo(node == -1 ? kFrame : labelPath(i))));
    } else if (m == "GetRole") {
        guint32 role = node == -1   ? ATSPI_ROLE_APPLICATION
                       : node == -2 ? ATSPI_ROLE_FRAME
                                    : ATSPI_ROLE_LABEL;
        reply(g_variant_new("(u)", role));
    } else if (m == "GetState") {
        // The state set travels as two 32-bit words, with state number N as bit N counted from the
        // first word. The states used here are all below 32, so the second word stays 0.
        guint32 bits[2] = {0, 0};
        if (node == -2) bits[0] = (1u << ATSPI_STATE_ACTIVE);
        if (node == 0 && focused) bits[0] |= (1u << ATSPI_STATE_FOCUSED);
        bits[0] |= (1u << ATSPI_STATE_SHOWING) | (1u << ATSPI_STATE_VISIBLE);
        GVariant* words = g_variant_new_fixed_array(G_VARIANT_TYPE_UINT32, bits, 2, 4);
        reply(g_variant_new("(@au)", words));
    } else if (m == "GetInterfaces") {
        // "^as" reads up to the null pointer, so both arrays need it as their last entry.
        const gchar* accessible[] = {"org.a11y.atspi.Accessible", nullptr};
        const gchar* labels[] = {"org.a11y.atspi.Accessible", "org.a11y.atspi.Text", nullptr};
        reply(g_variant_new("(^as)", node >= 0 ? labels : accessible));
    } else if (m == "GetAttributes") {
        // An empty array has no child to take its type from, so the entry type is passed
        // explicitly.
        reply(g_variant_new("(@a{ss})", g_variant_new_array(G_VARIANT_TYPE("{ss}"), nullptr, 0)));
    } else if (m == "GetIndexInParent") {
        reply(g_variant_new("(i)", node >= 0 ? node : 0));
    } else if (m == "GetApplication") {
        reply(g_variant_new("(@(so))", refTo(kRoot)));
    } else {
        // The two role-name methods end up here. A new method with another return type needs its
        // own branch above, since this reply is a single string.
        reply(g_variant_new("(s)", "label"));
    }
}

GVariant* getProperty(GDBusConnection*, const gchar*, const gchar* path, const gchar*,
                      const gchar* name, GError**, gpointer) {
    int node = which(path);
    std::string n = name;
    if (n == "Name")
        return g_variant_new_string(node == -1 ? "fakeapp" : node == -2 ? title.c_str() : "");
    if (n == "ChildCount") return g_variant_new_int32(node == -1 ? 1 : node == -2 ? elements : 0);
    if (n == "CharacterCount") return g_variant_new_int32(static_cast<gint32>(text.size()));
    // The root has no parent, which is expressed by the null object's path because an object path
    // cannot be empty.
    if (n == "Parent")
        return refTo(node == -1 ? "/org/a11y/atspi/null" : node == -2 ? kRoot : kFrame);
    // Description and AccessibleId come here; both are declared as strings, so an empty one fits.
    return g_variant_new_string("");
}

const GDBusInterfaceVTable kVtable = {callMethod, getProperty, nullptr, {}};

// No child paths are announced. Calls to them still arrive because main() registers the subtree
// with the flag for dispatching to unenumerated nodes.
gchar** enumerate(GDBusConnection*, const gchar*, const gchar*, gpointer) {
    return nullptr;
}

GDBusInterfaceInfo** introspect(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                gpointer) {
    // Three interfaces and the terminating null that g_new0 leaves in the fourth slot. GDBus frees
    // the array and drops a reference on each entry, hence the extra reference taken for each.
    auto** list = g_new0(GDBusInterfaceInfo*, 4);
    for (int i = 0; i < 3; ++i) list[i] = g_dbus_interface_info_ref(info->interfaces[i]);
    return list;
}

const GDBusInterfaceVTable* dispatch(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                     const gchar*, gpointer*, gpointer) {
    // One table serves all nodes and interfaces, because callMethod() and getProperty() tell them
    // apart themselves.
    return &kVtable;
}

const GDBusSubtreeVTable kSubtree = {enumerate, introspect, dispatch, {}};

// Announces an application to the registry and waits up to 2 s for the answer. The double
// parentheses are needed: the argument list is a tuple that holds one (so) structure. An error is
// not reported to the caller.
void embed(const char* name, const char* path) {
    GVariant* r =
        g_dbus_connection_call_sync(bus, "org.a11y.atspi.Registry", kRoot, "org.a11y.atspi.Socket",
                                    "Embed", g_variant_new("((so))", name, path), nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (r) g_variant_unref(r);
}

void flood(double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (long n = 0; std::chrono::steady_clock::now() < end; ++n) {
        // Made-up elements, gained and lost, from this one sender.
        std::string path = labelPath(static_cast<int>(n % 100000) + 1000000);
        g_dbus_connection_emit_signal(
            bus, nullptr, path.c_str(), "org.a11y.atspi.Event.Object", "StateChanged",
            g_variant_new("(siiva{sv})", "focused", static_cast<gint32>(n & 1), 0,
                          g_variant_new_int32(0), nullptr),
            nullptr);
        // Emitting merely queues the signal, so without a regular flush the loop would outrun the
        // bus and the queue would grow in memory.
        if (n % 4096 == 0) g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
}

void fake(int n) {
    // Sent all at once, then waited for: one round trip, not n.
    int waiting = n;
    for (int i = 0; i < n; ++i) {
        // Names such as ":9999.0" and ":9999.1" have the form of unique bus names.
        std::string name = ":9999." + std::to_string(i);
        g_dbus_connection_call(
            bus, "org.a11y.atspi.Registry", kRoot, "org.a11y.atspi.Socket", "Embed",
            g_variant_new("((so))", name.c_str(), kRoot), nullptr, G_DBUS_CALL_FLAGS_NONE, 20000,
            nullptr,
            [](GObject* source, GAsyncResult* result, gpointer left) {
                GVariant* r =
                    g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
                if (r) g_variant_unref(r);
                // Counts failed and timed-out calls too; otherwise one lost answer would leave the
                // loop below waiting forever.
                --*static_cast<int*>(left);
            },
            &waiting);
    }
    while (waiting > 0) g_main_context_iteration(nullptr, TRUE);
}

// Returns the window once it has been framed, or 0 when there is no display connection or no frame
// within about 20 s.
xcb_window_t mapWindow() {
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    // xcb_connect returns an object even when it fails, so the error has to be asked for.
    if (xcb_connection_has_error(x)) return 0;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    auto atom = [&](const char* name) {
        // The 0 asks the server to create the name if it does not exist yet. Each lookup waits for
        // its own reply, which the caller must free.
        auto* r = xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, strlen(name), name), nullptr);
        xcb_atom_t a = r ? r->atom : XCB_NONE;
        free(r);
        return a;
    };
    xcb_window_t w = xcb_generate_id(x);
    uint32_t values[] = {0x406080};
    xcb_create_window(x, XCB_COPY_FROM_PARENT, w, screen->root, 150, 150, 500, 400, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL,
                      values);
    // The length comes from the string object, so embedded zero bytes survive. WM_CLASS needs
    // that: it is two zero-terminated strings of 8 bytes each, 16 in all.
    auto set = [&](xcb_atom_t prop, xcb_atom_t type, const std::string& value) {
        xcb_change_property(x, XCB_PROP_MODE_REPLACE, w, prop, type, 8, value.size(), value.data());
    };
    set(atom("_NET_WM_NAME"), atom("UTF8_STRING"), title);
    set(XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, std::string("fakeapp\0Fakeapp\0", 16));
    uint32_t pid = static_cast<uint32_t>(getpid());
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1,
                        &pid);
    // Mapping comes after the properties, so the window manager finds title, class and pid already
    // set when it first handles the window.
    xcb_map_window(x, w);
    xcb_flush(x);
    xcb_atom_t extents = atom("_NET_FRAME_EXTENTS");
    for (int i = 0; i < 2000; ++i) {
        auto* r = xcb_get_property_reply(
            x, xcb_get_property(x, 0, w, extents, XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr);
        // A property that does not exist is reported with type none. The window manager sets this
        // one when it frames the window, so its presence is the signal; a missing reply counts as
        // not framed yet.
        bool framed = r && r->type != XCB_NONE;
        free(r);
        if (framed) return w;  // the connection stays open for the window's life
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // On a pipe, output would otherwise be held back in a full buffer, and a test waiting for
    // "ready" or "ok" would not see it.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    size_t bytes = 16;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // An option that needs a value is ignored when it comes last, as are unknown options.
        if (a == "--elements" && i + 1 < argc)
            elements = atoi(argv[++i]);
        else if (a == "--text-bytes" && i + 1 < argc)
            bytes = strtoul(argv[++i], nullptr, 10);
        else if (a == "--title" && i + 1 < argc)
            title = argv[++i];
        else if (a == "--focused")
            focused = true;
    }
    text.assign(bytes, 'x');

    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!session) return 2;
    // The accessibility bus is separate from the session bus, which is used here just to ask for
    // its address.
    GVariant* address = g_dbus_connection_call_sync(
        session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
        G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (!address) return 2;
    const gchar* where = nullptr;
    // "&s" borrows the string from inside `address`, which may therefore be released only after
    // the connection has been made.
    g_variant_get(address, "(&s)", &where);
    // The message-bus flag makes GDBus register with the bus and obtain a unique name, which
    // refTo() and embed() depend on.
    bus = g_dbus_connection_new_for_address_sync(
        where,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_variant_unref(address);
    if (!bus) return 2;
    info = g_dbus_node_info_new_for_xml(kXml, nullptr);
    g_dbus_connection_register_subtree(bus, kBase, &kSubtree,
                                       G_DBUS_SUBTREE_FLAGS_DISPATCH_TO_UNENUMERATED_NODES, nullptr,
                                       nullptr, nullptr);
    // The order matters: objects are registered and the window is framed before the registry hears
    // of the application, and "ready" comes last, so a test that reads it can start at once.
    xcb_window_t window = mapWindow();
    if (!window) return 4;
    embed(g_dbus_connection_get_unique_name(bus), kRoot);
    printf("ready %u\n", window);

    // Static, as is `input`, because the handler below is passed as a plain C function pointer and
    // so cannot capture locals.
    static GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    static std::string input;
    // Method calls are served by the main loop, also while a command runs.
    g_unix_fd_add(
        0, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP),
        [](gint fd, GIOCondition, gpointer) -> gboolean {
            char buffer[256];
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) {
                g_main_loop_quit(loop);
                return G_SOURCE_REMOVE;
            }
            input.append(buffer, static_cast<size_t>(n));
            // One read may bring several commands or part of one. After "fake 3\nqu", the first is
            // run and "qu" waits in `input` for the rest of its line.
            for (size_t nl; (nl = input.find('\n')) != std::string::npos;) {
                std::string line = input.substr(0, nl);
                input.erase(0, nl + 1);
                // Quitting sends no "ok" and drops any lines still buffered.
                if (line == "quit") {
                    g_main_loop_quit(loop);
                    return G_SOURCE_REMOVE;
                }
                if (line.starts_with("flood ")) flood(atof(line.c_str() + 6));
                if (line.starts_with("fake ")) fake(atoi(line.c_str() + 5));
                // Printed after the command has returned, so "ok" means the work is finished. A
                // line that matches no command gets it too.
                printf("ok\n");
            }
            return G_SOURCE_CONTINUE;
        },
        nullptr);
    g_main_loop_run(loop);
    return 0;
}
