// The accessibility vocabulary the rules speak (AXRole, AXSubrole), derived
// from an AT-SPI role and state set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace helper::platform::atspi {

// The AT-SPI state set: bit n of the 64 is state n.
struct States {
    std::uint64_t bits = 0;
    bool has(int state) const { return state >= 0 && state < 64 && ((bits >> state) & 1u); }
};

struct AXRoleNames {
    std::optional<std::string> role;
    std::optional<std::string> subrole;
};

// Role and subrole for `role` (an AtspiRole value) with `states`; both absent
// for roles without a counterpart.
AXRoleNames axRoleNames(std::uint32_t role, States states);

// Password fields are recognised by their role alone, before anything else
// about them is read.
bool isPasswordRole(std::uint32_t role);

}  // namespace helper::platform::atspi
