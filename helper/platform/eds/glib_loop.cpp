// Bounded turning of a private GLib main context.
#include "platform/eds/glib_loop.h"

namespace helper::platform::eds {

void dispatchPending(GMainContext* context) {
    while (g_main_context_iteration(context, FALSE)) {
    }
}

bool runUntil(GMainContext* context, const std::function<bool()>& done,
              Clock::time_point deadline) {
    using std::chrono::milliseconds;
    while (!done()) {
        auto now = Clock::now();
        if (now >= deadline) return done();
        auto left = std::chrono::duration_cast<milliseconds>(deadline - now).count() + 1;
        // The timer only wakes the blocking iteration at the deadline.
        GSource* timer = g_timeout_source_new(static_cast<guint>(left));
        g_source_set_callback(
            timer, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(timer, context);
        g_main_context_iteration(context, TRUE);
        g_source_destroy(timer);
        g_source_unref(timer);
    }
    return true;
}

}  // namespace helper::platform::eds
