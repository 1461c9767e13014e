// DPMS power level of the X screen.
#include "platform/x11/dpms.h"

#include <xcb/dpms.h>

#include "platform/x11/connection.h"

namespace helper::x11 {

std::optional<DpmsState> dpmsState() {
    xcb_connection_t* conn = connection();
    if (!conn) return std::nullopt;
    // xcb owns this cached reply, so it is not freed. The check must precede the info request,
    // because using an extension the server lacks puts the whole connection in error.
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn, &xcb_dpms_id);
    if (!ext || !ext->present) return std::nullopt;
    Reply<xcb_dpms_info_reply_t> info(xcb_dpms_info_reply(conn, xcb_dpms_info(conn), nullptr));
    if (!info) return std::nullopt;
    return DpmsState{info->state != 0, info->power_level};
}

}  // namespace helper::x11
