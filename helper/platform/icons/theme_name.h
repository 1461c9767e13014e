// The icon theme the user chose for the desktop.
#pragma once

#include <optional>
#include <string>

namespace helper::platform::icons {

// The desktop's icon theme: the settings manager's Net/IconThemeName on the
// X display when one runs, else gtk-icon-theme-name of GTK's own settings
// file ($XDG_CONFIG_HOME/gtk-3.0/settings.ini); nothing when neither names
// one (the toolkit's default theme applies then).
std::optional<std::string> desktopIconTheme();

}  // namespace helper::platform::icons
