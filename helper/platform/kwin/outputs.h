// The screens as KWin announces them to Wayland clients: name and logical
// rectangle of each, in KWin's own order (the primary one first). One short
// connection answers in about a millisecond, where the window-list script
// takes several, so a display picture that needs no windows asks here.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "platform/kwin/snapshot.h"

namespace helper::kwin {

struct Output {
    std::string name;  // what CaptureScreen takes
    Box box;
    double scale = 1.0;  // device pixels per logical pixel
    bool operator==(const Output&) const = default;
};

// Device pixels per logical pixel of a screen whose current mode is
// `modeWidth` x `modeHeight` pixels and whose logical rectangle is `box`;
// `rotated` when the screen is turned a quarter (its mode then lies across
// the rectangle). 1 when either size is unknown.
double outputScale(int modeWidth, int modeHeight, bool rotated, const Box& box);

// The screens now, or why they cannot be read.
std::variant<std::vector<Output>, std::string> readOutputs();

// `outputs` sorted as `order` names them; outputs it does not name keep
// their own order after the named ones.
std::vector<Output> inOrder(std::vector<Output> outputs, const std::vector<std::string>& order);

}  // namespace helper::kwin
