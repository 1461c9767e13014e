// Writing the files the commands produce (screenshots, frames, icons,
// segments) so that a reader sees the old file or the complete new one,
// never a part, and nothing of a failed write is left behind.
//
// What is at the target decides how it is written:
// - nothing, or a regular file: a new file is written under a temporary
//   name in the same directory, flushed to disk and renamed over the target;
// - a device, FIFO or socket: written in place (a FIFO without a reader
//   fails at once instead of waiting for one, and one whose reader takes
//   nothing for 5 s fails then);
// - a symbolic link: whatever it points to decides, and a regular file it
//   points to is the one replaced (the link stays); a link to nothing fails;
// - a directory, or a path that cannot name a file (empty, holding a NUL
//   byte, ending in a slash): fails.
// New files are made readable by their owner only (0600), unless the
// directory carries a default ACL, which then decides.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace helper::files {

// False for a path no file can have: empty, or holding a NUL byte (a request
// can carry one escaped, and the system would read the path only up to it).
bool usablePath(const std::string& path);

// A file being written for `target`; see the rules above.
class NewFile {
  public:
    // Ready to write, or nothing with errno set. `stableSuffix` non-empty
    // gives the temporary the fixed name target + suffix (or, when that
    // name would be too long, a short hidden name made from the target's),
    // so a leftover of an earlier call is found and replaced; otherwise the
    // temporary gets a short hidden random name.
    static std::optional<NewFile> create(const std::string& target,
                                         const std::string& stableSuffix = "");

    NewFile(NewFile&& other) noexcept;
    NewFile& operator=(NewFile&&) = delete;
    NewFile(const NewFile&) = delete;
    ~NewFile();  // removes the temporary unless committed

    // The descriptor to write (seekable, positioned at 0), owned here.
    int fd() const { return fd_; }
    // The temporary's path ("" when it has none).
    const std::string& temporaryPath() const { return temporary_; }
    // Flushes the data to disk and puts it at the target; false with errno
    // set when any of it failed (the temporary is removed then too).
    bool commit();

  private:
    NewFile() = default;
    void discard();

    int fd_ = -1;
    std::string target_;     // where the data goes in the end
    std::string temporary_;  // the named temporary, "" for an unnamed one
    int targetFd_ = -1;      // a device or FIFO, open: the data is copied into it on commit
    int slot_ = -1;          // the temporary's place in the signal clean-up list
};

// `bytes` written to `path` by the rules above; false when it failed.
bool replaceFile(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace helper::files
