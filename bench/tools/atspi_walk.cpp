// atspi_walk: the plain libatspi way to read a window's accessibility text,
// as a peer for the ax benchmark. `atspi_walk text PID` walks the active
// window of process PID depth first, reading name, description, text and
// children of every element (depth <= 30, at most 4001 elements), and prints
// the element count. `atspi_walk focus PID` finds the focused element with
// the Collection interface and prints its role name.
#include <atspi/atspi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int visits = 0;

void walk(AtspiAccessible* element, int depth) {
    if (depth > 30 || visits > 4000) return;
    ++visits;
    g_free(atspi_accessible_get_name(element, nullptr));
    g_free(atspi_accessible_get_description(element, nullptr));
    if (AtspiText* text = atspi_accessible_get_text_iface(element)) {
        g_free(atspi_text_get_text(text, 0, -1, nullptr));
        g_object_unref(text);
    }
    int count = atspi_accessible_get_child_count(element, nullptr);
    for (int i = 0; i < count; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(element, i, nullptr);
        if (!child) continue;
        walk(child, depth + 1);
        g_object_unref(child);
    }
}

AtspiAccessible* activeWindow(int pid) {
    AtspiAccessible* desktop = atspi_get_desktop(0);
    int apps = atspi_accessible_get_child_count(desktop, nullptr);
    for (int i = 0; i < apps; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (!app) continue;
        if (static_cast<int>(atspi_accessible_get_process_id(app, nullptr)) == pid) {
            int windows = atspi_accessible_get_child_count(app, nullptr);
            for (int w = 0; w < windows; ++w) {
                AtspiAccessible* window = atspi_accessible_get_child_at_index(app, w, nullptr);
                if (!window) continue;
                AtspiStateSet* states = atspi_accessible_get_state_set(window);
                bool active = atspi_state_set_contains(states, ATSPI_STATE_ACTIVE);
                g_object_unref(states);
                if (active) return window;
                g_object_unref(window);
            }
        }
        g_object_unref(app);
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    atspi_init();
    AtspiAccessible* window = activeWindow(std::atoi(argv[2]));
    if (!window) return 1;
    if (!std::strcmp(argv[1], "focus")) {
        AtspiStateSet* focused = atspi_state_set_new(nullptr);
        atspi_state_set_add(focused, ATSPI_STATE_FOCUSED);
        AtspiMatchRule* rule = atspi_match_rule_new(
            focused, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, nullptr,
            ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, FALSE);
        AtspiCollection* collection = atspi_accessible_get_collection_iface(window);
        GArray* found = collection ? atspi_collection_get_matches(
                                         collection, rule, ATSPI_Collection_SORT_ORDER_CANONICAL, 1,
                                         TRUE, nullptr)
                                   : nullptr;
        if (found && found->len > 0) {
            AtspiAccessible* element = g_array_index(found, AtspiAccessible*, 0);
            gchar* role = atspi_accessible_get_role_name(element, nullptr);
            std::printf("%s\n", role);
            g_free(role);
        }
        return 0;
    }
    walk(window, 0);
    std::printf("%d\n", visits);
    return 0;
}
