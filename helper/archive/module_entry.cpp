// The archive module's entry table.
#include "archive/pack.h"
#include "archive/unpack.h"
#include "modules/module_api.h"

HELPER_MODULE_ENTRY(archive, helper::modules::Archive) {
    static const helper::modules::Archive table{&helper::pack, &helper::unpack};
    return &table;
}
