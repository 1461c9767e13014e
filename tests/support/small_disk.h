// A small tmpfs of the test's own, for running commands against a full or a
// read-only file system. Mounting needs root; without it ok() is false and
// the test skips.
#pragma once

#include <string>

namespace testing_support {

class SmallDisk {
  public:
    // A tmpfs of `kilobytes`, mounted read-only when `readOnly`.
    explicit SmallDisk(int kilobytes, bool readOnly = false);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool ok() const { return mounted_; }
    const std::string& path() const { return path_; }
    // Fills the file system until writes fail, leaving `spareBytes` free.
    void fill(long spareBytes = 0);
    // The names in the file system's top directory, sorted.
    std::string listing() const;

  private:
    std::string path_;
    bool mounted_ = false;
};

}  // namespace testing_support
