// Lock and sleep rules.
#include "foreground/session_state.h"

#include <xcb/dpms.h>

namespace helper {

bool screenLocked(const std::optional<platform::SessionDictionary>& dictionary) {
    if (!dictionary) return false;
    auto it = dictionary->find(platform::kScreenIsLockedKey);
    if (it == dictionary->end()) return false;
    if (const bool* flag = std::get_if<bool>(&it->second)) return *flag;
    if (const std::int64_t* number = std::get_if<std::int64_t>(&it->second)) return *number == 1;
    return false;
}

bool screenLocked() {
    return screenLocked(platform::sessionDictionary());
}

bool displayAsleep(const std::optional<x11::DpmsState>& dpms) {
    return dpms && dpms->enabled && dpms->powerLevel != XCB_DPMS_DPMS_MODE_ON;
}

bool displayAsleep() {
    return displayAsleep(x11::dpmsState());
}

}  // namespace helper
