// Arbitrary files through the movie index: it may refuse anything, but a
// track it gives back must hold together (every frame inside the file, a
// clock that ticks), and reading through the file callback must give the
// same track as reading from memory.
#include <cstdlib>
#include <cstring>

#include "platform/media/movie_index.h"

using helper::media::readVideoTrack;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const std::uint8_t> file(data, size);
    auto track = readVideoTrack(file);
    auto viaReads =
        readVideoTrack(size, [&](std::uint64_t offset, std::size_t n, std::uint8_t* out) {
            if (offset > size || n > size - offset) return false;
            if (n > 0) std::memcpy(out, data + offset, n);
            return true;
        });
    if (track.has_value() != viaReads.has_value()) std::abort();
    if (!track) return 0;
    if (track->timescale == 0 || track->samples.empty() || track->config.empty() ||
        track->samples.size() != viaReads->samples.size())
        std::abort();
    for (std::size_t i = 0; i < track->samples.size(); ++i) {
        const auto& s = track->samples[i];
        if (s.offset > size || s.size > size - s.offset) std::abort();
        const auto& t = viaReads->samples[i];
        if (s.offset != t.offset || s.size != t.size || s.pts != t.pts || s.dts != t.dts)
            std::abort();
    }
    return 0;
}
