// The display's power state from the X server's DPMS extension.
#pragma once

#include <cstdint>
#include <optional>

namespace helper::x11 {

struct DpmsState {
    bool enabled = false;          // the server manages display power at all
    std::uint16_t powerLevel = 0;  // 0 on, 1 standby, 2 suspend, 3 off
};

// Nothing without a server or when the server has no DPMS (Xvfb has none).
std::optional<DpmsState> dpmsState();

}  // namespace helper::x11
