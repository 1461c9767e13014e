// The archive module's entry table.
#include "archive/pack.h"
#include "modules/module_api.h"

HELPER_MODULE_ENTRY(archive, helper::modules::Archive) {
    static const helper::modules::Archive table{&helper::pack};
    return &table;
}
