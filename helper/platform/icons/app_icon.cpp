// Desktop entries through GDesktopAppInfo (the XDG data directories), icons
// through GtkIconTheme, which needs no display, drawn with cairo.
#include "platform/icons/app_icon.h"

#include <gdk/gdk.h>
#include <gio/gdesktopappinfo.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "platform/icons/theme_name.h"

namespace helper::platform::icons {
namespace {

constexpr int kSide = 64;

struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object) g_object_unref(object);
    }
};
template <class T>
using Ref = std::unique_ptr<T, GObjectUnref>;

struct SurfaceDestroy {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDestroy {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};

// One theme for the life of the process: building it reads every theme
// directory, and it notices changes to them on its own.
GtkIconTheme* theme() {
    static GtkIconTheme* shared = gtk_icon_theme_new();
    return shared;
}

std::mutex& themeMutex() {
    static std::mutex mutex;
    return mutex;
}

// Follows the desktop's choice of theme from one request to the next; the
// theme reloads only when the choice changed.
void followDesktopTheme() {
    static std::optional<std::string> applied;
    auto wanted = desktopIconTheme();
    if (wanted == applied) return;
    gtk_icon_theme_set_custom_theme(theme(), wanted ? wanted->c_str() : nullptr);
    applied = wanted;
}

Ref<GdkPixbuf> loadIcon(GAppInfo* app) {
    auto flags = GTK_ICON_LOOKUP_FORCE_SIZE;
    Ref<GtkIconInfo> found;
    if (GIcon* icon = g_app_info_get_icon(app))
        found.reset(gtk_icon_theme_lookup_by_gicon(theme(), icon, kSide, flags));
    Ref<GdkPixbuf> pixbuf;
    if (found) pixbuf.reset(gtk_icon_info_load_icon(found.get(), nullptr));
    if (pixbuf) return pixbuf;
    // Every application has an icon: without one of its own it gets the
    // generic one.
    const char* generic[] = {"application-x-executable", "application-default-icon", nullptr};
    found.reset(gtk_icon_theme_choose_icon(theme(), generic, kSide, flags));
    if (found) pixbuf.reset(gtk_icon_info_load_icon(found.get(), nullptr));
    return pixbuf;
}

cairo_status_t appendBytes(void* out, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::optional<std::string> appIconPng(const std::string& appId) {
    if (appId.empty()) return std::nullopt;
    Ref<GDesktopAppInfo> app(g_desktop_app_info_new((appId + ".desktop").c_str()));
    if (!app) return std::nullopt;

    std::unique_ptr<cairo_surface_t, SurfaceDestroy> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSide, kSide));
    {
        std::lock_guard lock(themeMutex());
        followDesktopTheme();
        Ref<GdkPixbuf> pixbuf = loadIcon(G_APP_INFO(app.get()));
        if (pixbuf) {
            // Scaled to fit the square and centred; pixels it does not cover
            // stay transparent.
            int width = gdk_pixbuf_get_width(pixbuf.get());
            int height = gdk_pixbuf_get_height(pixbuf.get());
            double scale = static_cast<double>(kSide) / std::max(width, height);
            std::unique_ptr<cairo_t, ContextDestroy> cr(cairo_create(surface.get()));
            cairo_translate(cr.get(), (kSide - width * scale) / 2, (kSide - height * scale) / 2);
            cairo_scale(cr.get(), scale, scale);
            gdk_cairo_set_source_pixbuf(cr.get(), pixbuf.get(), 0, 0);
            cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_GOOD);
            cairo_paint(cr.get());
        }
    }
    std::string png;
    if (cairo_surface_write_to_png_stream(surface.get(), appendBytes, &png) != CAIRO_STATUS_SUCCESS)
        return std::nullopt;
    return png;
}

}  // namespace helper::platform::icons
