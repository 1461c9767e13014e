// Picture-sized buffers kept from one picture to the next.
//
// The co-process maps every large buffer afresh and hands it back when it is
// freed, and on this kind of machine a fresh page costs about 2.6 us to
// fault in: the dozen planes the whole-picture passes of a 1080p screen
// fill would cost 10-15 ms per picture, as much as the passes themselves.
// The planes are taken from here and given back when the picture is done,
// so the next picture of a screen logger finds them mapped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace helper::recognition {

// `size` bytes set to `fill`: a kept buffer that is large enough, else a
// new one. Thread-safe.
std::vector<std::uint8_t> takeBuffer(std::size_t size, std::uint8_t fill);

// Keeps `buffer` for a later takeBuffer when it is picture-sized (1 MiB or
// more) and the kept buffers stay within 32 MiB together (the planes of a
// 1080p screen take 14 MiB); otherwise lets it go. Thread-safe.
void keepBuffer(std::vector<std::uint8_t>&& buffer);

// The bytes kept now.
std::size_t keptBufferBytes();

}  // namespace helper::recognition
