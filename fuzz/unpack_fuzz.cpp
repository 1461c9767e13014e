// Mutated segments through the frame extractor: any file, any position. The
// seeds include movies the packer never writes (other codecs, frames past
// the largest size, a key frame followed by 80 predicted frames). The
// reply is {"ok":true} only with a whole JPEG written, else {"ok":false}
// with no file left at the output path.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "archive/unpack.h"

namespace {
std::string segment, frame;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string base = "/dev/shm/helper-fuzz-unpack-" + std::to_string(getpid());
    segment = base + ".mov";
    frame = base + ".jpg";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte picks the position: below 128 one of the first frames
    // (or a few before 0), above it one of 60..187, past how far a segment
    // reaches from a key frame.
    std::int64_t index = data[0] < 128 ? static_cast<std::int64_t>(data[0] % 12) - 2
                                       : static_cast<std::int64_t>(data[0]) - 128 + 60;
    int fd = open(segment.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return 0;
    bool whole = write(fd, data + 1, size - 1) == static_cast<ssize_t>(size - 1);
    close(fd);
    if (!whole) return 0;
    unlink(frame.c_str());
    std::string reply = helper::unpack(segment, index, frame);
    bool written = access(frame.c_str(), F_OK) == 0;
    if (reply == "{\"ok\":true}") {
        if (!written) std::abort();
    } else if (reply != "{\"ok\":false}" || written) {
        std::abort();
    }
    return 0;
}
