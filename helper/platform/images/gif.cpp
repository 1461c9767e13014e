// GIF through giflib, reading records only up to the first image, so a long
// animation costs no more than its first frame. The picture is that frame at
// its own size, not the logical screen the file declares around it: a
// 35-byte file may declare a screen of millions of pixels. Its transparent
// index stays transparent.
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

// A frame's pixels come LZW-coded, and one 12-bit code stands for at most
// 4096 pixels: a frame larger than that many pixels per byte of file cannot
// be in the file, however its descriptor reads.
bool frameFits(const GifImageDesc& desc, std::size_t fileSize) {
    return desc.Width > 0 && desc.Height > 0 &&
           plausibleSize(static_cast<std::uint64_t>(desc.Width),
                         static_cast<std::uint64_t>(desc.Height),
                         std::min<std::uint64_t>(kMaxPixels, std::uint64_t{4096} * fileSize));
}

// Reads records up to the first image descriptor; false when the file ends
// or breaks before one.
bool findFirstImage(GifFileType* gif, int& transparent) {
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return false;
        if (type == EXTENSION_RECORD_TYPE) {
            if (!readExtension(gif, transparent)) return false;
        } else if (type == IMAGE_DESC_RECORD_TYPE) {
            return DGifGetImageDesc(gif) != GIF_ERROR;
        } else {
            return false;  // the file ended without an image
        }
    }
}

bool drawFirstImage(GifFileType* gif, int transparent, Bitmap& canvas) {
    const GifImageDesc& desc = gif->Image;
    const ColorMapObject* colors = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!colors) return false;
    std::vector<GifPixelType> line(static_cast<std::size_t>(desc.Width));
    auto drawRow = [&](int y) {
        std::uint8_t* out = canvas.pixels.data() + static_cast<std::size_t>(y) * canvas.stride;
        for (int x = 0; x < desc.Width; ++x) {
            int index = line[static_cast<std::size_t>(x)];
            if (index == transparent || index >= colors->ColorCount) continue;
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
    Reader reader{file};
    Gif gif = open(reader);
    int transparent = NO_TRANSPARENT_COLOR;
    if (!gif || !findFirstImage(gif.get(), transparent) || !frameFits(gif->Image, file.size()))
        return std::nullopt;
    return ImageSize{gif->Image.Width, gif->Image.Height};
}

std::optional<Bitmap> decodeGif(Bytes file) {
    Reader reader{file};
    Gif gif = open(reader);
    int transparent = NO_TRANSPARENT_COLOR;
    if (!gif || !findFirstImage(gif.get(), transparent) || !frameFits(gif->Image, file.size()))
        return std::nullopt;
    Bitmap frame = rgbaBitmap(gif->Image.Width, gif->Image.Height);
    if (!drawFirstImage(gif.get(), transparent, frame)) return std::nullopt;
    return frame;
}

}  // namespace helper::images
