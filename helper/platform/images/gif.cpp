// GIF through giflib, reading records only up to the first image, so a long
// animation costs no more than its first frame. That frame is drawn on the
// file's logical screen, which is what the file says the picture's size is;
// pixels it does not cover, and its transparent index, stay transparent.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/images/codecs.h"

namespace helper::images {
namespace {

struct Reader {
    Bytes file;
    std::size_t at = 0;
};

int readFromMemory(GifFileType* gif, GifByteType* into, int want) {
    auto* reader = static_cast<Reader*>(gif->UserData);
    std::size_t n =
        std::min<std::size_t>(static_cast<std::size_t>(want), reader->file.size() - reader->at);
    std::memcpy(into, reader->file.data() + reader->at, n);
    reader->at += n;
    return static_cast<int>(n);
}

struct GifClose {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using Gif = std::unique_ptr<GifFileType, GifClose>;

Gif open(Reader& reader) {
    int error = 0;
    return Gif(DGifOpen(&reader, readFromMemory, &error));
}

// Reads the extension blocks before the first image, keeping the
// transparent colour index of a graphic control block.
bool readExtension(GifFileType* gif, int& transparent) {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
    if (code == GRAPHICS_EXT_FUNC_CODE && block) {
        GraphicsControlBlock control{};
        if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
            transparent = control.TransparentColor;
    }
    while (block) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
    }
    return true;
}

bool drawFirstImage(GifFileType* gif, int transparent, Bitmap& canvas) {
    const GifImageDesc& desc = gif->Image;
    const ColorMapObject* colors = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!colors || desc.Width <= 0 || desc.Height <= 0 ||
        !plausibleSize(static_cast<std::uint64_t>(desc.Width),
                       static_cast<std::uint64_t>(desc.Height)))
        return false;
    std::vector<GifPixelType> line(static_cast<std::size_t>(desc.Width));
    auto drawRow = [&](int row) {
        int y = desc.Top + row;
        if (y < 0 || y >= canvas.height) return;
        std::uint8_t* out = canvas.pixels.data() + static_cast<std::size_t>(y) * canvas.stride;
        for (int col = 0; col < desc.Width; ++col) {
            int x = desc.Left + col;
            int index = line[static_cast<std::size_t>(col)];
            if (x < 0 || x >= canvas.width || index == transparent || index >= colors->ColorCount)
                continue;
            const GifColorType& c = colors->Colors[index];
            std::uint8_t* px = out + static_cast<std::size_t>(x) * 4;
            px[0] = c.Red, px[1] = c.Green, px[2] = c.Blue, px[3] = 255;
        }
    };
    // Interlaced images arrive in four passes of rows.
    static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    int passes = desc.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        int start = desc.Interlace ? kStart[pass] : 0, step = desc.Interlace ? kStep[pass] : 1;
        for (int row = start; row < desc.Height; row += step) {
            if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) return false;
            drawRow(row);
        }
    }
    return true;
}

}  // namespace

std::optional<ImageSize> gifSize(Bytes file) {
    // Signature (6), then the logical screen's width and height, little-endian.
    if (file.size() < 10) return std::nullopt;
    int width = file[6] | (file[7] << 8), height = file[8] | (file[9] << 8);
    if (!plausibleSize(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)))
        return std::nullopt;
    return ImageSize{width, height};
}

std::optional<Bitmap> decodeGif(Bytes file) {
    auto size = gifSize(file);
    if (!size) return std::nullopt;
    Reader reader{file};
    Gif gif = open(reader);
    if (!gif) return std::nullopt;
    Bitmap canvas = rgbaBitmap(size->width, size->height);
    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return std::nullopt;
        if (type == EXTENSION_RECORD_TYPE) {
            if (!readExtension(gif.get(), transparent)) return std::nullopt;
        } else if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return std::nullopt;
            if (!drawFirstImage(gif.get(), transparent, canvas)) return std::nullopt;
            return canvas;
        } else {
            return std::nullopt;  // the file ended without an image
        }
    }
}

}  // namespace helper::images
