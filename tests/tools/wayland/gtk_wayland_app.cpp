// gtk_wayland_app TITLE [TEXT]: a GTK window on the Wayland backend only
// (never XWayland) holding one text entry with TEXT in it, so its
// accessible tree is on AT-SPI while X knows nothing of it. Prints "active" once the compositor has
// activated the window, "inactive" when it loses that; ends when standard
// input closes.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    gdk_set_allowed_backends("wayland");
    if (!gtk_init_check(&argc, &argv)) return 2;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), argc > 1 ? argv[1] : "gtk_wayland_app");
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
    GtkWidget* entry = gtk_entry_new();
    if (argc > 2) gtk_entry_set_text(GTK_ENTRY(entry), argv[2]);
    gtk_container_add(GTK_CONTAINER(window), entry);
    g_signal_connect(
        window, "notify::is-active", G_CALLBACK(+[](GObject* w, GParamSpec*, gpointer) {
            std::printf(gtk_window_is_active(GTK_WINDOW(w)) ? "active\n" : "inactive\n");
        }),
        nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_unix_fd_add(
        0, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP),
        [](gint fd, GIOCondition, gpointer) -> gboolean {
            char buf[256];
            if (read(fd, buf, sizeof buf) <= 0) gtk_main_quit();
            return G_SOURCE_CONTINUE;
        },
        nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
