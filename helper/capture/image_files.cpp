// Image files: not built yet.
#include "capture/image.h"

namespace helper {

bool writeJPEG(const Image& image, const std::string& path, double quality) {
    (void)image;
    (void)path;
    (void)quality;
    return false;
}

Image loadImage(const std::string& path) {
    (void)path;
    return nullptr;
}

}  // namespace helper
