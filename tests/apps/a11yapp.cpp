// a11yapp: a GTK 3 window with the kinds of widgets whose accessibility the
// helper reads (entry, password entry, multi-line text view, editable combo,
// labels, buttons), each with an accessible id, name and description. It
// prints "ready" once its window is mapped and then obeys line commands on
// standard input, answering "ok" after each:
//   focus ID | text ID TEXT | present | title TEXT | freeze MS | quit
// --labels N adds N labels in rows of 20 below the widgets (a large tree),
// --flat all in one container;
// --repeat puts two labels with the same text next to each other.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

std::map<std::string, GtkWidget*> widgets;
GtkWidget* window;

void describe(GtkWidget* widget, const char* id, const char* name, const char* description) {
    AtkObject* a11y = gtk_widget_get_accessible(widget);
    atk_object_set_accessible_id(a11y, id);
    if (name) atk_object_set_name(a11y, name);
    if (description) atk_object_set_description(a11y, description);
    widgets[id] = widget;
}

void setText(GtkWidget* widget, const std::string& text) {
    if (GTK_IS_ENTRY(widget)) {
        gtk_entry_set_text(GTK_ENTRY(widget), text.c_str());
    } else if (GTK_IS_TEXT_VIEW(widget)) {
        gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget)), text.c_str(), -1);
    } else if (GTK_IS_COMBO_BOX(widget)) {
        gtk_entry_set_text(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(widget))), text.c_str());
    }
}

// Unescapes "\n" so multi-line texts fit on one command line.
std::string unescape(const std::string& in) {
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '\\' && i + 1 < in.size() && in[i + 1] == 'n') {
            out.push_back('\n');
            ++i;
        } else {
            out.push_back(in[i]);
        }
    }
    return out;
}

void answer(const char* text) {
    std::printf("%s\n", text);
    std::fflush(stdout);
}

gboolean onInput(GIOChannel* channel, GIOCondition, gpointer) {
    gchar* raw = nullptr;
    gsize length = 0;
    if (g_io_channel_read_line(channel, &raw, &length, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }
    std::string line(raw, length);
    g_free(raw);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    std::string command = line.substr(0, line.find(' '));
    std::string rest = line.size() > command.size() ? line.substr(command.size() + 1) : "";
    if (command == "quit") {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }
    if (command == "focus" && widgets.count(rest)) {
        GtkWidget* target = widgets[rest];
        if (GTK_IS_COMBO_BOX(target)) target = gtk_bin_get_child(GTK_BIN(target));
        gtk_widget_grab_focus(target);
    } else if (command == "text") {
        std::string id = rest.substr(0, rest.find(' '));
        std::string text = rest.size() > id.size() ? rest.substr(id.size() + 1) : "";
        if (widgets.count(id)) setText(widgets[id], unescape(text));
    } else if (command == "freeze") {
        // Answers first, then stops serving anything (accessibility calls
        // included) for the given milliseconds.
        answer("ok");
        g_usleep(static_cast<gulong>(std::atol(rest.c_str())) * 1000);
        return G_SOURCE_CONTINUE;
    } else if (command == "present") {
        gtk_window_present(GTK_WINDOW(window));
    } else if (command == "title") {
        gtk_window_set_title(GTK_WINDOW(window), rest.c_str());
    }
    answer("ok");
    return G_SOURCE_CONTINUE;
}

gboolean onMapped(GtkWidget*, GdkEvent*, gpointer) {
    answer("ready");
    return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
    int labels = 0;
    bool repeat = false;
    bool flat = false;
    const char* title = "a11yapp";
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--labels") && i + 1 < argc)
            labels = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--repeat"))
            repeat = true;
        else if (!std::strcmp(argv[i], "--title") && i + 1 < argc)
            title = argv[++i];
    }
    gtk_init(&argc, &argv);
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), title);
    gtk_window_set_default_size(GTK_WINDOW(window), 640, 480);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    GtkWidget* heading = gtk_label_new("Account details");
    describe(heading, "heading-label", nullptr, nullptr);
    gtk_box_pack_start(GTK_BOX(box), heading, FALSE, FALSE, 0);

    GtkWidget* entry = gtk_entry_new();
    describe(entry, "name-entry", "Name", "Your full name");
    gtk_box_pack_start(GTK_BOX(box), entry, FALSE, FALSE, 0);

    GtkWidget* untitled = gtk_entry_new();
    widgets["plain-entry"] = untitled;
    atk_object_set_name(gtk_widget_get_accessible(untitled), "Nickname");
    gtk_box_pack_start(GTK_BOX(box), untitled, FALSE, FALSE, 0);

    GtkWidget* password = gtk_entry_new();
    gtk_entry_set_visibility(GTK_ENTRY(password), FALSE);
    describe(password, "password-entry", "Password", "Your secret");
    gtk_box_pack_start(GTK_BOX(box), password, FALSE, FALSE, 0);

    GtkWidget* combo = gtk_combo_box_text_new_with_entry();
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), "Seoul");
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), "Busan");
    describe(combo, "city-combo", "City", "Where you live");
    gtk_box_pack_start(GTK_BOX(box), combo, FALSE, FALSE, 0);

    GtkWidget* notes = gtk_text_view_new();
    describe(notes, "notes-view", "Notes", nullptr);
    gtk_box_pack_start(GTK_BOX(box), notes, TRUE, TRUE, 0);

    GtkWidget* button = gtk_button_new_with_label("Save");
    describe(button, "save-button", nullptr, "Stores the details");
    gtk_box_pack_start(GTK_BOX(box), button, FALSE, FALSE, 0);

    if (repeat) {
        gtk_box_pack_start(GTK_BOX(box), gtk_label_new("Twice"), FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(box), gtk_label_new("Twice"), FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(box), gtk_label_new("Once between"), FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(box), gtk_label_new("Twice"), FALSE, FALSE, 0);
    }

    GtkWidget* outer = box;
    if (labels > 0) {
        // Rows of 20 labels, as a long form or list would hold them; --flat
        // puts them all in one container instead.
        GtkWidget* rows = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        GtkWidget* row = nullptr;
        for (int i = 0; i < labels; ++i) {
            if (flat) {
                row = rows;
            } else if (i % 20 == 0) {
                row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2);
                gtk_box_pack_start(GTK_BOX(rows), row, FALSE, FALSE, 0);
            }
            std::string text = "Label " + std::to_string(i);
            gtk_box_pack_start(GTK_BOX(row), gtk_label_new(text.c_str()), FALSE, FALSE, 0);
        }
        GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_container_add(GTK_CONTAINER(scroll), rows);
        gtk_box_pack_start(GTK_BOX(box), scroll, TRUE, TRUE, 0);
    }
    gtk_container_add(GTK_CONTAINER(window), outer);

    g_signal_connect(window, "map-event", G_CALLBACK(onMapped), nullptr);
    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), onInput, nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
