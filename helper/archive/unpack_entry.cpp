// The unpack module's entry table.
#include "archive/unpack.h"
#include "modules/module_api.h"

HELPER_MODULE_ENTRY(unpack, helper::modules::Unpack) {
    static const helper::modules::Unpack table{&helper::unpack};
    return &table;
}
