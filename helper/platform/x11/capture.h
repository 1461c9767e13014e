// Screen capture on X11: what can be captured, and one picture of a display
// or a window at its configured size.
#pragma once

#include <string>
#include <variant>

#include "capture/image.h"
#include "capture/shot.h"
#include "capture/shot_plan.h"

namespace helper::x11 {

// Asks for every extension a capture may use in one go, so that the first
// use of each does not cost a round trip of its own.
void prefetchCaptureExtensions();

// What a listing holds besides the displays.
struct Listing {
    bool windows = false;  // the on-screen client windows
    bool owners = false;   // and the applications that own them
};

// The RandR monitors, and as `listing` asks the on-screen client windows
// (front to back) with the applications owning them; a readable
// description when the X server cannot be reached.
std::variant<capture::Content, std::string> shareableContent(const Listing& listing);

// One picture at the target's configured size. A display picture leaves out
// every window whose application `excluded` accepts (none when it is
// empty), showing what lies beneath; a window picture is that window's frame
// alone.
std::variant<capture::Picture, std::string> capture(const capture::Target& target,
                                                    const capture::Excluded& excluded);

}  // namespace helper::x11
