// A picture of the primary monitor through Mutter's screen cast: the whole
// screen as it is shown, for when no rule may hide anything and the
// program's extension is not there.
#pragma once

#include <string>
#include <variant>

#include "capture/image.h"

namespace helper::gnome {

// One frame of the primary monitor, or the cause when none can be had.
std::variant<Bitmap, std::string> castPrimaryMonitor();

}  // namespace helper::gnome
