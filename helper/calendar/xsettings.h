// Reading one string out of the desktop's XSETTINGS blob (the property the
// settings manager publishes for toolkits: icon theme, fonts, ...).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace helper::cal {

// The string setting `name` (for example "Net/IconThemeName") of an
// _XSETTINGS_SETTINGS property value, or nothing when it is absent, not a
// string, or the blob is malformed.
std::optional<std::string> xsettingsString(std::string_view blob, std::string_view name);

}  // namespace helper::cal
