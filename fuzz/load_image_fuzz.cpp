// Arbitrary file contents through the image reader and the header-only size
// probe: neither may crash, leak or allocate without bound, and a decoded
// image must be consistent with its own dimensions.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "capture/image.h"

namespace {
std::string path;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    path = "/dev/shm/helper-fuzz-image-" + std::to_string(getpid());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return 0;
    if (write(fd, data, size) != static_cast<ssize_t>(size)) {
        close(fd);
        return 0;
    }
    close(fd);
    // Whole, and fitted into a small frame as the packer asks (where JPEG
    // decodes at reduced scale).
    for (auto fit :
         {std::optional<helper::ImageSize>(), std::optional(helper::ImageSize{64, 48})}) {
        helper::Image image = helper::loadImage(path, fit);
        if (!image) continue;
        if (image->width <= 0 || image->height <= 0 ||
            image->stride < static_cast<size_t>(image->width) * 4 ||
            image->pixels.size() < image->stride * static_cast<size_t>(image->height) ||
            std::uint64_t(image->width) * std::uint64_t(image->height) > 7680u * 4320u)
            std::abort();
    }
    (void)helper::imageSize(path);
    return 0;
}
