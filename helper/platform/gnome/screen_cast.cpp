// Mutter's screen cast of the primary monitor.
#include "platform/gnome/screen_cast.h"

namespace helper::gnome {

std::variant<Bitmap, std::string> castPrimaryMonitor() {
    return std::string("the screen cast is not available");
}

}  // namespace helper::gnome
