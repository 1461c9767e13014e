// HEIC and AVIF through libheif (HEVC by libde265, AV1 by dav1d/aom): the
// primary image, with the file's rotation and mirroring applied since those
// are part of the picture in this format.
#include <libheif/heif.h>

#include <cstring>
#include <memory>

#include "platform/images/codecs.h"

namespace helper::images {
namespace {

struct ContextFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleRelease {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageRelease {
    void operator()(heif_image* image) const { heif_image_release(image); }
};

// Members are destroyed in reverse order, so the handle is released before the context it came
// from.
struct Primary {
    std::unique_ptr<heif_context, ContextFree> context;
    std::unique_ptr<heif_image_handle, HandleRelease> handle;
};

// The context reads `file` in place, so `file` must outlive the result.
std::optional<Primary> openPrimary(Bytes file) {
    Primary p;
    p.context.reset(heif_context_alloc());
    if (!p.context) return std::nullopt;
    // Caps libheif's own decoding threads for this context; set here so that it already holds when
    // decodeHeif decodes.
    heif_context_set_max_decoding_threads(p.context.get(), 1);
    if (heif_context_read_from_memory_without_copy(p.context.get(), file.data(), file.size(),
                                                   nullptr)
            .code != heif_error_Ok)
        return std::nullopt;
    heif_image_handle* handle = nullptr;
    if (heif_context_get_primary_image_handle(p.context.get(), &handle).code != heif_error_Ok)
        return std::nullopt;
    p.handle.reset(handle);
    int width = heif_image_handle_get_width(handle), height = heif_image_handle_get_height(handle);
    // A negative size would wrap to a huge unsigned number (-1 becomes 2^64 - 1), so it is passed
    // as 0. The check comes before any pixels are decoded.
    if (!plausibleSize(static_cast<std::uint64_t>(width < 0 ? 0 : width),
                       static_cast<std::uint64_t>(height < 0 ? 0 : height)))
        return std::nullopt;
    return p;
}

}  // namespace

// Decodes no pixels: the handle already reports the size after rotation and mirroring, so it is
// the size of the upright picture.
std::optional<ImageSize> heifSize(Bytes file) {
    auto primary = openPrimary(file);
    if (!primary) return std::nullopt;
    return ImageSize{heif_image_handle_get_width(primary->handle.get()),
                     heif_image_handle_get_height(primary->handle.get())};
}

std::optional<Bitmap> decodeHeif(Bytes file) {
    auto primary = openPrimary(file);
    if (!primary) return std::nullopt;
    heif_image* raw = nullptr;
    // Null options mean libheif's defaults, which apply the file's rotation and mirroring. Asking
    // for interleaved RGBA gives one plane of four bytes per pixel, whatever chroma layout the
    // file uses.
    if (heif_decode_image(primary->handle.get(), &raw, heif_colorspace_RGB,
                          heif_chroma_interleaved_RGBA, nullptr)
            .code != heif_error_Ok)
        return std::nullopt;
    // Takes ownership before the checks below can return; `raw` remains usable as a plain alias
    // while `image` lives.
    std::unique_ptr<heif_image, ImageRelease> image(raw);
    // Measured on the decoded image rather than the handle, which is why the size is checked again
    // before it decides an allocation.
    int width = heif_image_get_width(raw, heif_channel_interleaved);
    int height = heif_image_get_height(raw, heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t* plane =
        heif_image_get_plane_readonly(raw, heif_channel_interleaved, &stride);
    if (!plane || width <= 0 || height <= 0 || stride < width * 4 ||
        !plausibleSize(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)))
        return std::nullopt;
    Bitmap bitmap = rgbaBitmap(width, height);
    // Goes row by row because libheif may pad its rows: with a source stride of 64, row 2 starts
    // at byte 128 of the plane, while its place in the bitmap follows the bitmap's own stride.
    // Only the bitmap's stride is copied, which leaves the padding behind.
    for (int y = 0; y < height; ++y)
        std::memcpy(bitmap.pixels.data() + static_cast<std::size_t>(y) * bitmap.stride,
                    plane + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride),
                    bitmap.stride);
    return bitmap;
}

}  // namespace helper::images
