// Desktop entries through GDesktopAppInfo (the XDG data directories), icons
// through GtkIconTheme, which needs no display, drawn with cairo. Icon files
// are read by us, not by the toolkit: an entry's Icon= may name a FIFO (the
// toolkit's read would wait on it for good) or a forged picture that
// declares billions of pixels.
#include "platform/icons/app_icon.h"

#include <gdk/gdk.h>
#include <gio/gdesktopappinfo.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/files/read_file.h"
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

// No icon file is larger than this, and no picture an icon can use has more
// pixels (a raster icon is drawn at 64 x 64).
constexpr std::size_t kMaxIconFileBytes = std::size_t{32} << 20;
constexpr std::uint64_t kMaxIconPixels = std::uint64_t{4096} * 4096;

bool tooManyPixels(std::uint64_t width, std::uint64_t height) {
    return width == 0 || height == 0 || width * height > kMaxIconPixels;
}

// A PNG's size from its header, before any loader sees the file: the PNG
// loader allocates the whole picture as soon as it has read the header.
bool pngTooLarge(const std::vector<std::uint8_t>& file) {
    if (file.size() < 24 || std::memcmp(file.data(), "\x89PNG\r\n\x1a\n", 8) != 0) return false;
    auto u32 = [&](std::size_t at) {
        return std::uint64_t{file[at]} << 24 | std::uint64_t{file[at + 1]} << 16 |
               std::uint64_t{file[at + 2]} << 8 | file[at + 3];
    };
    return tooManyPixels(u32(16), u32(20));
}

struct Loading {
    bool refused = false;
};

// Every loader tells the picture's size before it decodes: too large is
// refused, and a scalable picture (SVG) is rendered to fit the icon.
void onSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
    if (tooManyPixels(width < 0 ? 0 : width, height < 0 ? 0 : height)) {
        static_cast<Loading*>(data)->refused = true;
        return;
    }
    GdkPixbufFormat* format = gdk_pixbuf_loader_get_format(loader);
    if (format && gdk_pixbuf_format_is_scalable(format)) {
        double scale = static_cast<double>(kSide) / std::max(width, height);
        gdk_pixbuf_loader_set_size(loader, std::max(1, static_cast<int>(width * scale + 0.5)),
                                   std::max(1, static_cast<int>(height * scale + 0.5)));
    }
}

Ref<GdkPixbuf> loadFile(const char* path) {
    auto file = files::readRegularFile(path, kMaxIconFileBytes);
    if (!file || file->empty() || pngTooLarge(*file)) return nullptr;
    Ref<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
    Loading loading;
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(onSizePrepared), &loading);
    // In pieces, so a refused size stops the reading early.
    constexpr std::size_t kPiece = 64 * 1024;
    bool ok = true;
    for (std::size_t at = 0; ok && !loading.refused && at < file->size(); at += kPiece)
        ok = gdk_pixbuf_loader_write(loader.get(), file->data() + at,
                                     std::min(kPiece, file->size() - at), nullptr);
    ok = gdk_pixbuf_loader_close(loader.get(), nullptr) && ok;
    if (!ok || loading.refused) return nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());  // the loader's
    if (!pixbuf) return nullptr;
    return Ref<GdkPixbuf>(GDK_PIXBUF(g_object_ref(pixbuf)));
}

Ref<GdkPixbuf> load(GtkIconInfo* info) {
    if (!info) return nullptr;
    if (const char* path = gtk_icon_info_get_filename(info)) return loadFile(path);
    // Built into the toolkit (a resource), not a file anyone could replace.
    return Ref<GdkPixbuf>(gtk_icon_info_load_icon(info, nullptr));
}

Ref<GdkPixbuf> loadIcon(GAppInfo* app) {
    auto flags = GTK_ICON_LOOKUP_FORCE_SIZE;
    Ref<GtkIconInfo> found;
    if (GIcon* icon = g_app_info_get_icon(app))
        found.reset(gtk_icon_theme_lookup_by_gicon(theme(), icon, kSide, flags));
    Ref<GdkPixbuf> pixbuf = load(found.get());
    if (pixbuf) return pixbuf;
    // Every application has an icon: without one of its own, or with one
    // that cannot be read, it gets the generic one.
    const char* generic[] = {"application-x-executable", "application-default-icon", nullptr};
    found.reset(gtk_icon_theme_choose_icon(theme(), generic, kSide, flags));
    return load(found.get());
}

// The bitmap as an RGBA PNG. cairo's own writer leaves the alpha channel out
// when every pixel is opaque; gdk-pixbuf's keeps it whenever the pixbuf has
// one.
std::optional<std::string> rgbaPng(cairo_surface_t* surface) {
    cairo_surface_flush(surface);
    Ref<GdkPixbuf> pixbuf(gdk_pixbuf_get_from_surface(surface, 0, 0, kSide, kSide));
    if (!pixbuf || !gdk_pixbuf_get_has_alpha(pixbuf.get())) return std::nullopt;
    gchar* buffer = nullptr;
    gsize size = 0;
    if (!gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", nullptr, nullptr))
        return std::nullopt;
    std::string png(buffer, size);
    g_free(buffer);
    return png;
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
    return rgbaPng(surface.get());
}

}  // namespace helper::platform::icons
