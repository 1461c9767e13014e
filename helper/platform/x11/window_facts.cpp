// From client window facts to window records.
#include "platform/x11/window_facts.h"

#include <cmath>

namespace helper::x11 {

std::int64_t layerOf(WindowKind kind) {
    switch (kind) {
        case WindowKind::Normal:
            return 0;
        case WindowKind::Dock:
            return 20;
        case WindowKind::Notification:
            return 23;
        case WindowKind::Menu:
            return 101;
        case WindowKind::Desktop:
            return -1;  // below everything; never listed
    }
    return 0;
}

double alphaOf(std::uint32_t opacity) {
    // Clients scale a fraction to 32 bits and truncate (half opacity is
    // 0x7fffffff), so the last bits are noise: round to six places, where
    // every fraction a client means comes out as meant.
    return std::round(opacity / static_cast<double>(0xffffffffu) * 1e6) / 1e6;
}

std::optional<platform::WindowRecord> recordOf(const ClientFacts& facts,
                                               const ScreenFacts& screen) {
    if (!facts.viewable || facts.hidden || facts.kind == WindowKind::Desktop) return std::nullopt;
    if (facts.desktop && *facts.desktop != kAllDesktops && screen.currentDesktop &&
        *facts.desktop != *screen.currentDesktop)
        return std::nullopt;

    auto [left, right, top, bottom] = facts.frameExtents.value_or(std::array<std::uint32_t, 4>{});
    platform::Rect frame{static_cast<double>(facts.x) - left, static_cast<double>(facts.y) - top,
                         static_cast<double>(facts.width) + left + right,
                         static_cast<double>(facts.height) + top + bottom};
    bool onScreen = frame.x < screen.width && frame.y < screen.height &&
                    frame.x + frame.width > 0 && frame.y + frame.height > 0 && frame.width > 0 &&
                    frame.height > 0;
    if (!onScreen) return std::nullopt;

    platform::WindowRecord record;
    record.layer = layerOf(facts.kind);
    if (facts.pid) record.ownerPid = *facts.pid;
    record.name = facts.netWmName ? facts.netWmName : facts.wmName;
    record.bounds = frame;
    record.number = facts.id;
    if (facts.opacity) record.alpha = alphaOf(*facts.opacity);
    record.hints = facts.hints;
    return record;
}

}  // namespace helper::x11
