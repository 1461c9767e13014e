// Arbitrary reports of KWin's window-list script through the report reader
// and the rules over its result: none may crash or throw, and a report
// read as a snapshot keeps only windows it can place.
#include <cstdlib>
#include <string_view>

#include "platform/kwin/snapshot.h"

using namespace helper::kwin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view report(reinterpret_cast<const char*>(data), size);
    auto parsed = parseSnapshot(report);
    const Snapshot* snapshot = std::get_if<Snapshot>(&parsed);
    if (!snapshot) return 0;
    for (const KWinWindow& w : snapshot->windows) {
        if (w.uuid.empty() || w.opacity < 0 || w.opacity > 1) std::abort();
        (void)windowNumber(w.uuid);
        (void)shown(w);
    }
    (void)windowRecords(*snapshot);
    auto everyOther = [](const KWinWindow& w) { return w.stackingOrder % 2 != 0; };
    for (const Box& screen : snapshot->screens) (void)composition(*snapshot, screen, everyOther);
    (void)composition(*snapshot, Box{0, 0, 1920, 1080}, everyOther);
    return 0;
}
