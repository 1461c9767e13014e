// The entry tables of the command modules. Commands whose libraries are
// costly to load (FFmpeg, Tesseract, Evolution Data Server, GTK) live in
// shared modules that the executable opens on first use, so that a one-shot
// `helper idle` does not pay 80 ms of dynamic linking for libraries it never
// calls. Each module exports one C function returning its table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "capture/image.h"
#include "platform/images/codecs.h"

namespace helper::modules {

using Arguments = std::vector<std::string>;

struct Archive {
    std::string (*pack)(const std::string& out, const Arguments& images);
};

// Frames out of segments: the decoders without the muxer and encoders.
struct Unpack {
    std::string (*unpack)(const std::string& mov, std::int64_t index, const std::string& out);
};

struct Ocr {
    std::string (*ocr)(const Arguments& images);
};

struct Calendar {
    std::string (*calendar)(const std::string& day);
    std::string (*icon)(const std::string& bundle, const std::string& path);
};

// Decoding of every image format but JPEG (libpng, giflib, libwebp,
// libtiff, gdk-pixbuf; libheif brings x265, dav1d and aom along) and picture
// scaling (swscale brings the video acceleration libraries along).
struct Pictures {
    std::optional<Bitmap> (*decodeOther)(images::Format format, const std::string& path,
                                         images::Bytes file);
    std::optional<ImageSize> (*otherSize)(images::Format format, const std::string& path,
                                          images::Bytes file);
    Image (*scaleToFit)(Bitmap source, int width, int height);
};

}  // namespace helper::modules

// Defined once in each module; the executable looks them up by name. The
// entry returns its table as const void*, the type the loader calls it with
// (calling through a pointer of another function type is undefined).
#define HELPER_MODULE_ENTRY(name, Table) extern "C" const void* helper_module_##name()
