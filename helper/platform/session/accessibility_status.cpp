// Accessibility trust on AT-SPI: the session bus answers, it knows the
// accessibility bus, that bus's registry answers, and accessibility is
// switched on.
#include "platform/atspi/a11y_bus.h"
#include "platform/session/bus.h"
#include "platform/status.h"

namespace helper::platform {

bool accessibilityTrusted() { return !atspi::trustedA11yAddress().empty(); }

}  // namespace helper::platform
