// unpack: one frame of a segment as a JPEG file at quality 0.8. The frame is
// decoded and encoded on a worker thread through the blocking bridge; the
// reader behind it stays open between calls, so asking for the next frames
// of the same segment only decodes forward.
#include "archive/unpack.h"

#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "frontend/bridge.h"
#include "frontend/json.h"
#include "platform/files/new_file.h"
#include "platform/media/segment_reader.h"

namespace helper {
namespace {

struct SharedReader {
    std::mutex mutex;  // commands run one at a time; this only guards the rule
    media::SegmentReader reader;
};

// What writeJPEG makes of quality 0.8.
constexpr int kQuality = 80;

SharedReader& sharedReader() {
    static SharedReader* shared = new SharedReader;  // outlives detached workers
    return *shared;
}

}  // namespace

std::string unpack(const std::string& mov, std::int64_t index, const std::string& out) {
    // A path cut short at a NUL byte would name another file.
    if (!files::usablePath(mov) || !files::usablePath(out)) return json(Json{{"ok", false}});
    using Jpeg = std::optional<std::vector<std::uint8_t>>;
    Jpeg jpeg = waitFor<Jpeg>([&mov, index]() -> Jpeg {
        try {
            SharedReader& shared = sharedReader();
            std::lock_guard lock(shared.mutex);
            auto bytes = shared.reader.jpegAt(mov, index, kQuality);
            return bytes;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    });
    bool ok = false;
    try {
        ok = jpeg && files::replaceFile(out, *jpeg);
    } catch (const std::bad_alloc&) {
    }
    return json(Json{{"ok", ok}});
}

}  // namespace helper
