// unpack: one frame of a segment as a JPEG file. The frame is decoded on a
// worker thread through the blocking bridge; the reader behind it stays open
// between calls, so asking for the next frames of the same segment only
// decodes forward.
#include "archive/unpack.h"

#include <mutex>
#include <optional>

#include "capture/image.h"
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

SharedReader& sharedReader() {
    static SharedReader* shared = new SharedReader;  // outlives detached workers
    return *shared;
}

}  // namespace

std::string unpack(const std::string& mov, std::int64_t index, const std::string& out) {
    // A path cut short at a NUL byte would name another file.
    if (!files::usablePath(mov) || !files::usablePath(out)) return json(Json{{"ok", false}});
    Image image = waitFor<Image>([&mov, index]() -> Image {
        try {
            SharedReader& shared = sharedReader();
            std::lock_guard lock(shared.mutex);
            auto bitmap = shared.reader.frameAt(mov, index);
            if (!bitmap) return nullptr;
            return std::make_shared<const Bitmap>(std::move(*bitmap));
        } catch (const std::exception&) {
            return nullptr;
        }
    });
    bool ok = image && writeJPEG(image, out, 0.8);
    return json(Json{{"ok", ok}});
}

}  // namespace helper
