// BMP through gdk-pixbuf's BMP loader (the only BMP reader among the
// libraries we link). The loader is asked for by name, so no other of its
// loaders ever sees the bytes.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/images/codecs.h"

namespace helper::images {
namespace {

std::int32_t little32(Bytes bytes, std::size_t at) {
    return static_cast<std::int32_t>(
        std::uint32_t{bytes[at]} | (std::uint32_t{bytes[at + 1]} << 8) |
        (std::uint32_t{bytes[at + 2]} << 16) | (std::uint32_t{bytes[at + 3]} << 24));
}

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

}  // namespace

std::optional<ImageSize> bmpSize(Bytes file) {
    // File header (14 bytes), then the info header starting with its size.
    if (file.size() < 26) return std::nullopt;
    std::int32_t headerSize = little32(file, 14);
    std::int64_t width = 0, height = 0;
    if (headerSize == 12) {  // the old OS/2 header: 16-bit sizes
        width = file[18] | (file[19] << 8);
        height = file[20] | (file[21] << 8);
    } else if (headerSize >= 40) {
        width = little32(file, 18);
        height = std::llabs(little32(file, 22));  // negative: rows stored top-down
    }
    if (!plausibleSize(static_cast<std::uint64_t>(width < 0 ? 0 : width),
                       static_cast<std::uint64_t>(height)))
        return std::nullopt;
    return ImageSize{static_cast<int>(width), static_cast<int>(height)};
}

std::optional<Bitmap> decodeBmp(Bytes file) {
    std::optional<ImageSize> size = bmpSize(file);
    if (!size) return std::nullopt;
    // The pixels must start inside the file, after the headers: the loader
    // grows a buffer up to that offset, so a forged offset near 4 GiB in a
    // 68-byte file would make it allocate 4 GiB.
    auto headerSize = static_cast<std::uint32_t>(little32(file, 14));
    auto pixelsAt = static_cast<std::uint32_t>(little32(file, 10));
    if (headerSize < 12 || std::uint64_t{headerSize} + 14 > file.size() ||
        pixelsAt < headerSize + 14 || pixelsAt > file.size())
        return std::nullopt;
    // The BMP loader trusts the rest of the header as well: a palette of
    // 2^30 colours or a picture of millions of pixels in a 55-byte file made
    // it (or the conversion below) allocate gigabytes. A real BMP has one
    // plane, a common depth, at most 256 palette entries, and cannot hold
    // more than 128 pixels per byte of file (8-bit run-length coding).
    if (headerSize >= 40) {
        unsigned planes = file[26] | (file[27] << 8), depth = file[28] | (file[29] << 8);
        auto colours = static_cast<std::uint32_t>(little32(file, 46));
        if (planes != 1 ||
            (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32) ||
            colours > 256 || std::uint64_t{colours} * 4 + headerSize + 14 > file.size())
            return std::nullopt;
    }
    if (std::uint64_t(size->width) * std::uint64_t(size->height) > std::uint64_t{128} * file.size())
        return std::nullopt;
    std::unique_ptr<GdkPixbufLoader, Unref> loader(gdk_pixbuf_loader_new_with_type("bmp", nullptr));
    if (!loader) return std::nullopt;
    bool written = gdk_pixbuf_loader_write(loader.get(), file.data(), file.size(), nullptr);
    bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
    if (!written || !closed || !pixbuf || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8)
        return std::nullopt;
    int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
    int channels = gdk_pixbuf_get_n_channels(pixbuf);
    if ((channels != 3 && channels != 4) ||
        !plausibleSize(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)))
        return std::nullopt;
    const guint8* in = gdk_pixbuf_read_pixels(pixbuf);
    auto rowstride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
    Bitmap bitmap = rgbaBitmap(width, height);
    for (int y = 0; y < height; ++y) {
        const guint8* src = in + static_cast<std::size_t>(y) * rowstride;
        std::uint8_t* dst = bitmap.pixels.data() + static_cast<std::size_t>(y) * bitmap.stride;
        for (int x = 0; x < width; ++x, src += channels, dst += 4) {
            dst[0] = src[0], dst[1] = src[1], dst[2] = src[2];
            dst[3] = channels == 4 ? src[3] : 255;
        }
    }
    return bitmap;
}

}  // namespace helper::images
