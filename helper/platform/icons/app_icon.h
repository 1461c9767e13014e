// Application icons on the desktop: the desktop entry with a given id and
// its icon from the icon theme, drawn into a 64 x 64 RGBA bitmap.
#pragma once

#include <optional>
#include <string>

namespace helper::platform::icons {

// The PNG file of the icon of the application whose desktop entry id is
// `appId` (the .desktop file name without ".desktop"), 64 x 64 pixels,
// 8-bit RGBA. Nothing when no installed application has that id. An
// application whose icon cannot be found gets the theme's generic
// application icon.
std::optional<std::string> appIconPng(const std::string& appId);

}  // namespace helper::platform::icons
