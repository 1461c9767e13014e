// The pictures module's entry table.
#include "capture/scale_image.h"
#include "modules/module_api.h"
#include "platform/images/codecs.h"

HELPER_MODULE_ENTRY(pictures, helper::modules::Pictures) {
    static const helper::modules::Pictures table{
        &helper::images::decodeOther, &helper::images::otherSize, &helper::capture::scaleToFit};
    return &table;
}
