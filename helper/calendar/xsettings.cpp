// The XSETTINGS wire format: a byte-order byte, 3 unused bytes, a serial and
// a setting count, then per setting a type byte, an unused byte, a 16-bit
// name length, the name padded to 4 bytes, a 32-bit serial and the value
// (integer: 4 bytes; string: 32-bit length and bytes padded to 4; colour:
// four 16-bit channels).
#include "calendar/xsettings.h"

#include <cstdint>

namespace helper::cal {
namespace {

class Reader {
  public:
    Reader(std::string_view data, bool bigEndian) : data_(data), big_(bigEndian) {}

    bool skip(std::size_t n) {
        if (data_.size() - at_ < n) return false;
        at_ += n;
        return true;
    }
    bool number(std::size_t bytes, std::uint32_t& value) {
        if (data_.size() - at_ < bytes) return false;
        value = 0;
        for (std::size_t i = 0; i < bytes; ++i) {
            auto byte = static_cast<unsigned char>(data_[at_ + (big_ ? i : bytes - 1 - i)]);
            value = value << 8 | byte;
        }
        at_ += bytes;
        return true;
    }
    // `n` bytes, then padding to the next multiple of 4.
    bool text(std::size_t n, std::string_view& out) {
        std::size_t padded = (n + 3) / 4 * 4;
        if (padded < n || data_.size() - at_ < padded) return false;
        out = data_.substr(at_, n);
        at_ += padded;
        return true;
    }

  private:
    std::string_view data_;
    bool big_;
    std::size_t at_ = 0;
};

}  // namespace

std::optional<std::string> xsettingsString(std::string_view blob, std::string_view name) {
    if (blob.empty() || (blob[0] != 0 && blob[0] != 1)) return std::nullopt;
    Reader in(blob, blob[0] == 1);
    std::uint32_t serial = 0, count = 0;
    if (!in.skip(4) || !in.number(4, serial) || !in.number(4, count)) return std::nullopt;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t type = 0, nameLength = 0, lastChange = 0;
        std::string_view settingName;
        if (!in.number(1, type) || !in.skip(1) || !in.number(2, nameLength) ||
            !in.text(nameLength, settingName) || !in.number(4, lastChange))
            return std::nullopt;
        std::string_view value;
        std::uint32_t length = 0;
        switch (type) {
            case 0:  // integer
                if (!in.skip(4)) return std::nullopt;
                break;
            case 1:  // string
                if (!in.number(4, length) || !in.text(length, value)) return std::nullopt;
                if (settingName == name) return std::string(value);
                break;
            case 2:  // colour
                if (!in.skip(8)) return std::nullopt;
                break;
            default:
                return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace helper::cal
