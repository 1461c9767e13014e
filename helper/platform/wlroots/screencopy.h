// Pictures of whole outputs (or a region of one) through the wlroots
// screencopy protocol, into shared-memory buffers, over one Wayland
// connection kept for the process's life (made again after the compositor
// went away).
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "capture/image.h"
#include "capture/shot.h"
#include "platform/window_list.h"

namespace helper::wlroots {

// One copied frame: pixels lent from the buffer they were copied into,
// valid while `lease` is held (the next copy waits for it).
struct Frame {
    PixelView pixels;
    bool yInverted = false;  // rows run bottom to top
    std::shared_ptr<const void> lease;
};

// Whether the compositor of this session offers screencopy; its pid (the
// process serving the Wayland socket) when it does.
std::optional<pid_t> screencopyCompositor();

// The next frame of the output named `output`, or of `region` of it (in the
// output's logical coordinates) when given, without the pointer. A cause
// when the output is unknown, the compositor fails the copy or is gone.
std::variant<Frame, std::string> copyOutput(const std::string& output,
                                            const std::optional<platform::Rect>& region);

// The picture at its configured size from a copied frame: the lent pixels
// themselves when they already have that size, else a resampled copy.
std::variant<capture::Picture, std::string> pictureOf(Frame frame);

// The names of the compositor's outputs, in the order it announced them;
// empty without screencopy.
std::vector<std::string> outputNames();

// Forgets the connection (the compositor went away); the next call
// connects again.
void dropConnection();

}  // namespace helper::wlroots
