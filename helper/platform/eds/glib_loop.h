// Waiting for GLib asynchronous work on a private main context, never
// longer than a deadline, so a command does not depend on the main loop
// (which turns only between commands) nor hang on a stuck service.
#pragma once

#include <glib.h>

#include <chrono>
#include <functional>

namespace helper::platform::eds {

using Clock = std::chrono::steady_clock;

// Makes `context` the calling thread's default for the scope, so the
// asynchronous calls started inside report back to it.
class ContextScope {
  public:
    explicit ContextScope(GMainContext* context) : context_(context) {
        g_main_context_push_thread_default(context_);
    }
    ~ContextScope() { g_main_context_pop_thread_default(context_); }
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

  private:
    GMainContext* context_;
};

// Dispatches what is already pending on `context` without blocking.
void dispatchPending(GMainContext* context);

// Turns `context` until `done()` holds or `deadline` passes; returns
// done(). Work finishing on another thread wakes the loop with
// g_main_context_wakeup().
bool runUntil(GMainContext* context, const std::function<bool()>& done, Clock::time_point deadline);

}  // namespace helper::platform::eds
