// tmpfs fixtures for disk-full and read-only tests.
#include "support/small_disk.h"

#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

// A failure leaves a state the destructor can read: path_ stays empty when no folder was made, and
// mounted_ stays false when the mount was refused.
SmallDisk::SmallDisk(int kilobytes, bool readOnly) {
    char dir[] = "/tmp/helper-disk.XXXXXX";
    if (!mkdtemp(dir)) return;
    path_ = dir;
    std::string options = "size=" + std::to_string(kilobytes) + "k";
    unsigned long flags = readOnly ? MS_RDONLY : 0;
    mounted_ = mount("tmpfs", path_.c_str(), "tmpfs", flags, options.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
    // MNT_DETACH unmounts even while a file there is still open. It must come before rmdir, which
    // cannot remove a folder that is a mount point.
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
    if (!path_.empty()) rmdir(path_.c_str());
}

void SmallDisk::fill(long spareBytes) {
    // One filler file as large as the file system allows.
    std::FILE* f = std::fopen((path_ + "/filler").c_str(), "wb");
    if (!f) return;
    std::vector<char> block(4096, 'x');
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
    }
    std::fclose(f);
    if (spareBytes > 0) {
        auto size = std::filesystem::file_size(path_ + "/filler");
        // A filler of 65536 bytes with 4096 to spare shrinks to 61440. A spare as large as the
        // filler gives 0, where the unsigned subtraction could otherwise wrap.
        std::filesystem::resize_file(path_ + "/filler", size > static_cast<unsigned long>(spareBytes)
                                                            ? size - spareBytes
                                                            : 0);
    }
}

std::string SmallDisk::listing() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified, so sorting makes the text comparable; files b and a give "a
    // b " with a trailing space.
    std::sort(names.begin(), names.end());
    std::string out;
    for (const auto& n : names) out += n + " ";
    return out;
}

}  // namespace testing_support
