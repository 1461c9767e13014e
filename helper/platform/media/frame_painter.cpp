#include "platform/media/frame_painter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "archive/segment_layout.h"
#include "platform/files/read_file.h"
#include "platform/images/format.h"
#include "platform/media/jpeg_planes.h"

namespace helper::media {
namespace {

// Full-range luma for a grey level: black at 0, white at 255.
std::uint8_t lumaOf(double grey) {
    return static_cast<std::uint8_t>(std::lround(255 * grey));
}

void fill(AVFrame* frame, double grey) {
    const int chromaHeight = (frame->height + 1) / 2, chromaWidth = (frame->width + 1) / 2;
    for (int y = 0; y < frame->height; ++y)
        std::memset(frame->data[0] + y * frame->linesize[0], lumaOf(grey),
                    static_cast<std::size_t>(frame->width));
    for (int plane = 1; plane <= 2; ++plane)
        for (int y = 0; y < chromaHeight; ++y)
            std::memset(frame->data[plane] + y * frame->linesize[plane], 128,
                        static_cast<std::size_t>(chromaWidth));
}

bool opaque(const Bitmap& b) {
    for (int y = 0; y < b.height; ++y) {
        const std::uint8_t* p = b.pixels.data() + static_cast<std::size_t>(y) * b.stride;
        for (int x = 0; x < b.width; ++x)
            if (p[x * 4 + 3] != 255) return false;
    }
    return true;
}

// `b` drawn over the background into `out` (the encoder has no alpha).
void copyOverBackground(const Bitmap& b, double grey, AVFrame* out) {
    const double background = grey * 255.0;
    for (int y = 0; y < b.height; ++y) {
        const std::uint8_t* p = b.pixels.data() + static_cast<std::size_t>(y) * b.stride;
        std::uint8_t* q = out->data[0] + static_cast<std::ptrdiff_t>(y) * out->linesize[0];
        for (int x = 0; x < b.width; ++x, p += 4, q += 4) {
            double a = p[3] / 255.0;
            for (int c = 0; c < 3; ++c)
                q[c] = static_cast<std::uint8_t>(std::lround(p[c] * a + background * (1 - a)));
            q[3] = 255;
        }
    }
}

void copyRows(const Bitmap& b, AVFrame* out) {
    const std::size_t row = static_cast<std::size_t>(b.width) * 4;
    for (int y = 0; y < b.height; ++y)
        std::memcpy(out->data[0] + static_cast<std::ptrdiff_t>(y) * out->linesize[0],
                    b.pixels.data() + static_cast<std::size_t>(y) * b.stride, row);
}

// The scaled picture's planes into the frame's rectangle at (x, y), even.
void place(const AVFrame& scaled, AVFrame* frame, int x, int y) {
    for (int plane = 0; plane < 3; ++plane) {
        const int shift = plane == 0 ? 0 : 1;
        const int rows = (scaled.height + shift) >> shift, bytes = (scaled.width + shift) >> shift;
        for (int r = 0; r < rows; ++r)
            std::memcpy(
                frame->data[plane] + ((y >> shift) + r) * frame->linesize[plane] + (x >> shift),
                scaled.data[plane] + r * scaled.linesize[plane], static_cast<std::size_t>(bytes));
    }
}

// A picture of `format` and size, reused while they stay the same.
bool reuse(Frame& picture, AVPixelFormat format, int width, int height) {
    if (!picture || picture->format != format || picture->width != width ||
        picture->height != height)
        picture = paddedFrame(format, width, height);
    return picture != nullptr;
}

// The decoded planes are the header's picture, at most reduced by the DCT
// (a file rewritten between the size read and the decode is not).
bool scaleMatches(const AVFrame& planes, ImageSize size) {
    return planes.width <= size.width && planes.height <= size.height &&
           planes.width * 8 >= size.width && planes.height * 8 >= size.height;
}

}  // namespace

FramePainter::FramePainter(double grey) : grey_(grey) {
    quietFFmpeg();
}

bool FramePainter::paint(AVFrame* frame, const Image& image, std::optional<ImageSize> fileSize) {
    fill(frame, grey_);
    if (!image || image->width <= 0 || image->height <= 0) return true;
    const Bitmap& source = *image;
    const ImageSize frameSize{frame->width, frame->height};
    // A picture decoded at reduced scale lands where the file's own size
    // puts it.
    const PixelRect r = chromaAlignedRect(
        frameSize,
        fitInFrame(frameSize, fileSize.value_or(ImageSize{source.width, source.height})));

    // swscale reads whole vectors past a row's end: it gets a padded copy.
    AVPixelFormat format = source.format == PixelFormat::BGRA ? AV_PIX_FMT_BGRA : AV_PIX_FMT_RGBA;
    if (!reuse(source_, format, source.width, source.height)) return false;
    if (opaque(source))
        copyRows(source, source_.get());
    else
        copyOverBackground(source, grey_, source_.get());
    if (!reuse(scaled_, AV_PIX_FMT_YUV420P, r.width, r.height)) return false;

    // Reuses the scaler while the source and target sizes stay the same,
    // and frees it otherwise.
    scaler_.reset(sws_getCachedContext(scaler_.release(), source.width, source.height, format,
                                       r.width, r.height, AV_PIX_FMT_YUV420P,
                                       SWS_LANCZOS | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
    if (!scaler_) return false;
    // RGB in; the segment's BT.601 full-range YUV out.
    const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
    sws_setColorspaceDetails(scaler_.get(), bt601, 1, bt601, 1, 0, 1 << 16, 1 << 16);
    if (sws_scale(scaler_.get(), source_->data, source_->linesize, 0, source.height, scaled_->data,
                  scaled_->linesize) != r.height)
        return false;
    place(*scaled_, frame, r.x, r.y);
    return true;
}

Picture loadPicture(const std::string& path, ImageSize size, ImageSize frameSize) {
    Picture picture;
    picture.fileSize = size;
    if (size.width <= 0 || size.height <= 0) return picture;
    auto head = files::readRegularFile(path, images::kSniffBytes);
    if (head && images::sniffFormat(*head) == images::Format::Jpeg) {
        if (auto file = files::readRegularFile(path)) {
            const PixelRect r = chromaAlignedRect(frameSize, fitInFrame(frameSize, size));
            // The rectangle is known from the header, so the DCT can leave
            // out what scaling down to it would lose anyway.
            Frame planes = decodeJpegPlanes(*file, r.width, r.height);
            if (planes && scaleMatches(*planes, size)) {
                picture.planes = std::move(planes);
                return picture;
            }
        }
    }
    picture.image = loadImage(path, frameSize);
    return picture;
}

bool FramePainter::paint(AVFrame* frame, const Picture& picture) {
    if (!picture.planes) return paint(frame, picture.image, picture.fileSize);
    fill(frame, grey_);
    const ImageSize frameSize{frame->width, frame->height};
    return paintJpeg(frame, *picture.planes,
                     chromaAlignedRect(frameSize, fitInFrame(frameSize, picture.fileSize)));
}

bool FramePainter::paintFile(AVFrame* frame, const std::string& path, ImageSize size) {
    return paint(frame, loadPicture(path, size, ImageSize{frame->width, frame->height}));
}

bool FramePainter::paintJpeg(AVFrame* frame, const AVFrame& planes, const PixelRect& r) {
    const AVFrame* source = &planes;
    if (planes.format != AV_PIX_FMT_YUV420P || planes.width != r.width ||
        planes.height != r.height) {
        if (!reuse(scaled_, AV_PIX_FMT_YUV420P, r.width, r.height)) return false;
        auto format = static_cast<AVPixelFormat>(planes.format);
        scaler_.reset(sws_getCachedContext(
            scaler_.release(), planes.width, planes.height, format, r.width, r.height,
            AV_PIX_FMT_YUV420P, SWS_LANCZOS | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
        if (!scaler_) return false;
        // Planes to planes: JPEG's YCbCr is the segment's, so only the size
        // (and the subsampling) changes.
        const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
        sws_setColorspaceDetails(scaler_.get(), bt601, 1, bt601, 1, 0, 1 << 16, 1 << 16);
        if (sws_scale(scaler_.get(), planes.data, planes.linesize, 0, planes.height, scaled_->data,
                      scaled_->linesize) != r.height)
            return false;
        source = scaled_.get();
    }
    place(*source, frame, r.x, r.y);
    return true;
}

}  // namespace helper::media
