// The text-recognition module's entry table.
#include "modules/module_api.h"
#include "text/ocr.h"

HELPER_MODULE_ENTRY(ocr, helper::modules::Ocr) {
    static const helper::modules::Ocr table{&helper::ocr};
    return &table;
}
