// calendar: the events of one day.
#include "calendar/calendar.h"

namespace helper {

std::string calendar(const std::string& day) {
    (void)day;
    return "";
}

}  // namespace helper
