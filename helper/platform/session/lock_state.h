// The current session's state as a small dictionary: whether its screen is
// locked, as the session manager (logind) or, without one, the screen saver
// reports it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace helper::platform {

// A dictionary value; std::monostate stands for a type the readers ignore.
using SessionValue = std::variant<std::monostate, bool, std::int64_t, double, std::string>;
using SessionDictionary = std::map<std::string, SessionValue>;

// The key that says whether the session's screen is locked.
inline constexpr const char* kScreenIsLockedKey = "CGSSessionScreenIsLocked";

// logind's LockedHint of this process's session (or, outside any session,
// of the user's graphical one) on the system bus; when logind does not
// answer, the ScreenSaver service's GetActive on the session bus; nothing
// when neither answers. Every call gives up after 250 ms.
std::optional<SessionDictionary> sessionDictionary();

}  // namespace helper::platform
