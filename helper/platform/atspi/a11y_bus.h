// The AT-SPI accessibility bus: its address comes from the session bus, its
// registry lists the accessible applications.
#pragma once

#include <gio/gio.h>

#include <string>

namespace helper::platform::atspi {

constexpr const char* kRegistry = "org.a11y.atspi.Registry";
constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";

// The connection to the accessibility bus, opened on demand and reopened
// when it closed or the bus moved; nullptr when there is none.
GDBusConnection* a11yBus();

// The accessibility bus's address as the session bus gives it; empty when
// the session bus or its accessibility service does not answer.
std::string a11yBusAddress();

// Bumped whenever a11yBus() opened a new connection, so caches keyed on
// unique bus names know to start over.
unsigned a11yBusGeneration();

// The accessibility bus's address when accessibility may be used: the
// session bus gives the address, accessibility is switched on, and the
// registry on that bus answers. Empty otherwise. Two round trips, the
// session bus's two questions asked at once.
std::string trustedA11yAddress();

// The address the last successful trustedA11yAddress() gave, else the one
// the session bus gives now.
std::string lastTrustedA11yAddress();

// Switches accessibility on for the session; applications that watch the
// setting start exposing their trees. It is a session-wide setting.
void enableAccessibility();

}  // namespace helper::platform::atspi
