// Calendar access status: not determined until the calendar store is read.
#include "platform/status.h"

namespace helper::platform {

Authorization calendarAuthorization() { return kNotDetermined; }

}  // namespace helper::platform
