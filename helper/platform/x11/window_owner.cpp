// Window owner pid (X-Resource, else _NET_WM_PID) and identity hints.
#include "platform/x11/window_owner.h"

#include <unistd.h>

#include <climits>
#include <string>

#include "platform/x11/properties.h"

namespace helper::x11 {
namespace {

const std::string& hostName() {
    static const std::string name = [] {
        char buffer[HOST_NAME_MAX + 1] = {};
        if (gethostname(buffer, sizeof buffer - 1) != 0) return std::string();
        return std::string(buffer);
    }();
    return name;
}

bool fromThisMachine(const xcb_get_property_reply_t* machine) {
    if (!machine || machine->type == XCB_NONE) return true;
    std::vector<std::string> parts = stringList(machine);
    if (parts.empty()) return true;
    return parts.front() == hostName() || parts.front() == "localhost";
}

std::optional<pid_t> asPid(std::uint32_t value) {
    if (value == 0 || value > static_cast<std::uint32_t>(INT_MAX)) return std::nullopt;
    return static_cast<pid_t>(value);
}

bool haveResourceExtension(xcb_connection_t* conn) {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn, &xcb_res_id);
    return ext && ext->present;
}

std::optional<pid_t> serverPid(xcb_connection_t* conn, xcb_res_query_client_ids_cookie_t cookie) {
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_res_query_client_ids_reply_t> reply(
        xcb_res_query_client_ids_reply(conn, cookie, &error));
    std::free(error);
    if (!reply) return std::nullopt;
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem;
         xcb_res_client_id_value_next(&it)) {
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
            it.data->length == sizeof(std::uint32_t))
            return asPid(*xcb_res_client_id_value_value(it.data));
    }
    return std::nullopt;
}

}  // namespace

ServerPidRequest requestServerPid(xcb_connection_t* conn, xcb_window_t window) {
    ServerPidRequest r;
    if (!haveResourceExtension(conn)) return r;
    xcb_res_client_id_spec_t client{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    r.cookie = xcb_res_query_client_ids(conn, 1, &client);
    r.asked = true;
    return r;
}

std::optional<pid_t> collectServerPid(xcb_connection_t* conn, const ServerPidRequest& request) {
    if (!request.asked) return std::nullopt;
    return serverPid(conn, request.cookie);
}

OwnerRequests requestOwner(xcb_connection_t* conn, xcb_window_t window, const Atoms& atoms) {
    OwnerRequests r;
    r.exists = xcb_get_window_attributes(conn, window);
    r.pid = requestProperty(conn, window, atoms._NET_WM_PID);
    r.machine = requestProperty(conn, window, XCB_ATOM_WM_CLIENT_MACHINE, 64);
    r.gtkApplicationId = requestProperty(conn, window, atoms._GTK_APPLICATION_ID, 64);
    r.wmClass = requestProperty(conn, window, XCB_ATOM_WM_CLASS, 64);
    r.transientFor = requestProperty(conn, window, XCB_ATOM_WM_TRANSIENT_FOR);
    // Asked along with the rest, so that one window costs one round trip.
    r.server = requestServerPid(conn, window);
    return r;
}

WindowOwner collectOwner(xcb_connection_t* conn, const OwnerRequests& requests,
                         const Atoms& atoms) {
    WindowOwner owner;
    Reply<xcb_get_window_attributes_reply_t> exists(
        xcb_get_window_attributes_reply(conn, requests.exists, nullptr));
    PropertyReply pid = takeProperty(conn, requests.pid);
    PropertyReply machine = takeProperty(conn, requests.machine);
    PropertyReply gtk = takeProperty(conn, requests.gtkApplicationId);
    PropertyReply wmClass = takeProperty(conn, requests.wmClass);
    PropertyReply transient = takeProperty(conn, requests.transientFor);
    std::optional<pid_t> fromServer = collectServerPid(conn, requests.server);

    if (!exists) return owner;
    owner.exists = true;
    if (auto value = first32(pid.get(), XCB_ATOM_CARDINAL); value && fromThisMachine(machine.get()))
        owner.claimedPid = asPid(*value);
    owner.pid = fromServer ? fromServer : owner.claimedPid;

    if (auto id = textOf(gtk.get(), atoms.UTF8_STRING, atoms.COMPOUND_TEXT))
        owner.hints.gtkApplicationId = *id;
    std::vector<std::string> classParts = stringList(wmClass.get());
    if (!classParts.empty()) owner.hints.wmInstance = classParts[0];
    if (classParts.size() > 1) owner.hints.wmClass = classParts[1];
    if (auto parent = first32(transient.get(), XCB_ATOM_WINDOW)) owner.transientFor = *parent;
    return owner;
}

}  // namespace helper::x11
