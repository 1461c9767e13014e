// WebP through libwebp; an animated file gives its first frame, composed on
// the canvas by libwebp's own animation decoder.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>

#include "platform/images/codecs.h"

namespace helper::images {
namespace {

struct AnimDelete {
    void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

// Whether the RIFF container's declared size lies within the file. libwebp
// reads the picture size from the first bytes and refuses a cut file only
// when it decodes, after the picture has been allocated (132 MB for a
// 300-byte head of an 8K file).
bool wholeContainer(Bytes file) {
    if (file.size() < 12) return false;
    const std::uint64_t declared = std::uint64_t{file[4]} | (std::uint64_t{file[5]} << 8) |
                                   (std::uint64_t{file[6]} << 16) | (std::uint64_t{file[7]} << 24);
    return declared + 8 <= file.size();
}

std::optional<WebPBitstreamFeatures> features(Bytes file) {
    if (!wholeContainer(file)) return std::nullopt;
    WebPBitstreamFeatures f{};
    if (WebPGetFeatures(file.data(), file.size(), &f) != VP8_STATUS_OK) return std::nullopt;
    if (!plausibleSize(static_cast<std::uint64_t>(f.width), static_cast<std::uint64_t>(f.height)))
        return std::nullopt;
    return f;
}

std::optional<Bitmap> firstAnimationFrame(Bytes file) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return std::nullopt;
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    WebPData data{file.data(), file.size()};
    std::unique_ptr<WebPAnimDecoder, AnimDelete> decoder(WebPAnimDecoderNew(&data, &options));
    if (!decoder) return std::nullopt;
    WebPAnimInfo info{};
    if (!WebPAnimDecoderGetInfo(decoder.get(), &info)) return std::nullopt;
    if (!plausibleSize(info.canvas_width, info.canvas_height)) return std::nullopt;
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp)) return std::nullopt;
    Bitmap bitmap =
        rgbaBitmap(static_cast<int>(info.canvas_width), static_cast<int>(info.canvas_height));
    std::memcpy(bitmap.pixels.data(), canvas, bitmap.pixels.size());
    return bitmap;
}

}  // namespace

std::optional<ImageSize> webpSize(Bytes file) {
    auto f = features(file);
    if (!f) return std::nullopt;
    return ImageSize{f->width, f->height};
}

std::optional<Bitmap> decodeWebP(Bytes file) {
    auto f = features(file);
    if (!f) return std::nullopt;
    if (f->has_animation) return firstAnimationFrame(file);
    Bitmap bitmap = rgbaBitmap(f->width, f->height);
    if (!WebPDecodeRGBAInto(file.data(), file.size(), bitmap.pixels.data(), bitmap.pixels.size(),
                            static_cast<int>(bitmap.stride)))
        return std::nullopt;
    return bitmap;
}

}  // namespace helper::images
