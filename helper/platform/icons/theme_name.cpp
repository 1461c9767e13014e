// XSETTINGS through the program's X connection, GTK's settings.ini through
// GKeyFile.
#include "platform/icons/theme_name.h"

#include <glib.h>
#include <xcb/xcb.h>

#include <cstdlib>

#include "calendar/xsettings.h"
#include "platform/x11/connection.h"

namespace helper::platform::icons {
namespace {

xcb_atom_t atom(xcb_connection_t* c, const std::string& name) {
    // The 0 has the server create the atom if it is missing, so XCB_ATOM_NONE stands for a failed
    // request, not for an unused name.
    x11::Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

std::optional<std::string> fromXSettings() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return std::nullopt;
    xcb_connection_t* c = x11::connection();
    if (!c) return std::nullopt;
    int screen = 0, number = 0;
    char* host = nullptr;  // xcb_parse_display writes it unconditionally
    // The settings manager owns one selection per screen: DISPLAY ":1.2" leads to _XSETTINGS_S2,
    // while a name that cannot be parsed counts as screen 0.
    if (!xcb_parse_display(display, &host, &number, &screen)) screen = 0;
    std::free(host);
    xcb_atom_t selection = atom(c, "_XSETTINGS_S" + std::to_string(screen));
    xcb_atom_t settings = atom(c, "_XSETTINGS_SETTINGS");
    if (selection == XCB_ATOM_NONE || settings == XCB_ATOM_NONE) return std::nullopt;
    x11::Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
    // No owner means no settings manager is running, and the caller goes on to GTK's file.
    if (!owner || owner->owner == XCB_WINDOW_NONE) return std::nullopt;
    // A settings blob is a few kilobytes; 64 KiB is far beyond any real one.
    x11::Reply<xcb_get_property_reply_t> property(xcb_get_property_reply(
        c, xcb_get_property(c, 0, owner->owner, settings, settings, 0, 16384), nullptr));
    // The length asked for above counts 4-byte units, so 16384 of them make the 64 KiB. A property
    // that does not exist comes back with format 0 and ends here.
    if (!property || property->format != 8) return std::nullopt;
    // The view borrows the reply's memory, so `property` has to live until the name has been read
    // from it.
    std::string_view blob(static_cast<const char*>(xcb_get_property_value(property.get())),
                          static_cast<std::size_t>(xcb_get_property_value_length(property.get())));
    return cal::xsettingsString(blob, "Net/IconThemeName");
}

std::optional<std::string> fromGtkSettings() {
    std::string path = std::string(g_get_user_config_dir()) + "/gtk-3.0/settings.ini";
    GKeyFile* file = g_key_file_new();
    std::optional<std::string> name;
    if (g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, nullptr)) {
        if (gchar* value =
                g_key_file_get_string(file, "Settings", "gtk-icon-theme-name", nullptr)) {
            name = value;
            g_free(value);
        }
    }
    g_key_file_free(file);
    return name;
}

}  // namespace

std::optional<std::string> desktopIconTheme() {
    auto name = fromXSettings();
    // An empty name from the settings manager counts as none, so GTK's file is still asked.
    if (!name || name->empty()) name = fromGtkSettings();
    if (name && name->empty()) name.reset();
    return name;
}

}  // namespace helper::platform::icons
