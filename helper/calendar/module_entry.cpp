// The calendar module's entry table (day listing and application icons).
#include "calendar/calendar.h"
#include "calendar/icon.h"
#include "modules/module_api.h"

HELPER_MODULE_ENTRY(calendar, helper::modules::Calendar) {
    static const helper::modules::Calendar table{&helper::calendar, &helper::icon};
    return &table;
}
