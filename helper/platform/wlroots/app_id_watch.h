// Watches the app id of every toplevel while a picture is taken. sway's IPC
// sends no event when a window changes its app id, so a window could show
// a left-out application's id (and pixels) only between the two readings
// of the layout around a copy; the compositor's toplevel list
// (wlr-foreign-toplevel) announces every change, and is read to the end
// after the copy, so a change that reached the copy is seen.
#pragma once

#include <memory>

namespace helper::wlroots {

class AppIdWatch {
  public:
    // Starts watching on a connection of its own, once the compositor has
    // announced every toplevel as it is now. Nothing when the compositor
    // does not offer the list or does not answer.
    static std::unique_ptr<AppIdWatch> start();
    ~AppIdWatch();
    AppIdWatch(const AppIdWatch&) = delete;
    AppIdWatch& operator=(const AppIdWatch&) = delete;

    // Whether any toplevel announced since the start has changed its app id
    // after its first announcement, reading everything the compositor sent
    // up to now; also true when the connection broke or did not answer.
    bool changed();

    struct State;

  private:
    explicit AppIdWatch(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace helper::wlroots
