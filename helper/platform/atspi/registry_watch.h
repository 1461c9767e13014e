// Tells a co-process when the registry's list of applications may have
// changed, so the list (which a client can fill with thousands of made-up
// names) is read again only then, not on every command.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace helper::platform::atspi {

// Subscribes to the registry's changes on the accessibility bus: an
// application added or removed, and the registry itself starting or ending.
// Does nothing when already watching on the current bus connection.
void watchRegistry();

struct RegistryView {
    // Grows whenever the registry may have changed; the same value means
    // no change was announced before the names below were listed.
    std::uint64_t changes = 0;
    std::set<std::string> names;  // every name on the bus now
};

// The names on the bus, asked through the watching connection, with the
// count of changes announced before that answer came (the announcements
// arrive on the same connection, in order, and are counted as they come).
// Nothing when not watching, or when the bus does not answer.
std::optional<RegistryView> registryView();

}  // namespace helper::platform::atspi
