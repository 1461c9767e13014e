// pack: screenshot files into one movie segment. The frame size comes from
// the files' headers; each image is then decoded only when its frame is
// painted, so memory stays flat however many screenshots a segment holds.
#include "archive/pack.h"

#include <cstring>
#include <future>
#include <system_error>

#include "archive/segment_layout.h"
#include "capture/image.h"
#include "frontend/json.h"
#include "platform/files/new_file.h"
#include "platform/media/frame_painter.h"
#include "platform/media/segment_writer.h"

namespace helper {
namespace {

std::string failure(const std::string& error) {
    return json(Json{{"error", error}});
}

}  // namespace

std::string pack(const std::string& out, const std::vector<std::string>& images) {
    std::vector<std::optional<ImageSize>> sizes;
    sizes.reserve(images.size());
    for (const auto& path : images) sizes.push_back(imageSize(path));
    auto frame = segmentFrameSize(sizes);
    if (!frame) return failure("no images");
    if (!files::usablePath(out)) return failure("writer");

    // The temporary is made exclusively (a link planted at its name is never
    // followed) after a leftover of an earlier call is removed, and the muxer
    // writes to its descriptor. It goes away on every failure, and when the
    // process is stopped by a signal.
    auto file = files::NewFile::create(out, kSegmentTemporarySuffix);
    if (!file) return failure(std::strerror(errno));

    media::SegmentWriter writer(file->temporaryPath());
    if (!writer.create()) return failure("writer");
    if (!writer.chooseCodec({frame->width, frame->height, kSegmentBitRate, kSegmentMaxKeyInterval}))
        return failure("codec");
    if (!writer.addTrack()) return failure("codec");
    if (!writer.start(file->fd())) return failure(writer.failed() ? writer.error() : "start");

    // Each screenshot is read and decoded on a thread of its own while the
    // one before it is painted and handed to the encoder: the decoding is
    // otherwise serial work between the encoder's frames.
    const ImageSize frameSize = *frame;
    auto load = [&images, &sizes, frameSize](std::size_t i) {
        // An unreadable path, or a file that no longer decodes, shows the
        // background alone at its own second. Nothing beyond the frame's
        // size is decoded.
        return sizes[i] ? media::loadPicture(images[i], *sizes[i], frameSize) : media::Picture{};
    };
    auto prefetch = [&load](std::size_t i) {
        try {
            return std::async(std::launch::async, load, i);
        } catch (const std::system_error&) {
            return std::async(std::launch::deferred, load, i);  // no thread to be had
        }
    };

    media::FramePainter painter(kSegmentBackgroundGrey);
    std::size_t appended = 0;
    std::future<media::Picture> next = prefetch(0);
    for (std::size_t i = 0; i < images.size() && !writer.failed(); ++i) {
        media::Picture picture = next.get();
        if (i + 1 < images.size()) next = prefetch(i + 1);
        AVFrame* buffer = writer.frame();
        if (!buffer) continue;  // no memory for this frame: it is missing
        painter.paint(buffer, picture);
        if (writer.append(static_cast<std::int64_t>(i))) ++appended;
    }
    bool finished = !writer.failed() && writer.finish();

    if (finished && appended == images.size()) {
        // The rename replaces an earlier segment in one step: readers see the
        // old file or the new one, and a failed rename leaves the old one.
        if (!file->commit()) return failure("rename");
        return json(Json{{"frames", appended}, {"width", frame->width}, {"height", frame->height}});
    }
    return failure(writer.failed() ? writer.error() : "incomplete");
}

}  // namespace helper
