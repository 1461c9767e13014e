// Reading the icon theme's name out of an XSETTINGS blob.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "calendar/xsettings.h"

using helper::cal::xsettingsString;

namespace {

// Builds a blob in either byte order, one setting at a time.
class Blob {
  public:
    // The byte order is fixed before the first setting is added, because number() encodes each
    // value at the moment it is called.
    explicit Blob(bool bigEndian) : big_(bigEndian) {}

    // The value is exactly four bytes, so the next setting stays aligned without padding.
    Blob& integer(const std::string& name, std::uint32_t value) {
        head(0, name);
        number(4, value);
        ++count_;
        return *this;
    }
    // The length field holds the unpadded size. "Papirus" is written as length 7, its 7 bytes and
    // one zero byte.
    Blob& text(const std::string& name, const std::string& value) {
        head(1, name);
        number(4, static_cast<std::uint32_t>(value.size()));
        padded(value);
        ++count_;
        return *this;
    }
    // The eight value bytes are all equal, so they read the same in either byte order and need no
    // call to number().
    Blob& colour(const std::string& name) {
        head(2, name);
        body_.append(8, '\x7f');
        ++count_;
        return *this;
    }
    // The count is known only once all settings are in, so the 12-byte header is built in a second
    // Blob and put in front of the body.
    std::string bytes() const {
        Blob header(big_);
        header.body_.push_back(big_ ? 1 : 0);
        header.body_.append(3, '\0');
        header.number(4, 7);  // serial
        header.number(4, count_);
        return header.body_ + body_;
    }

  private:
    // The name length takes two bytes, which together with the type and one unused byte fills four
    // and leaves the name aligned.
    void head(int type, const std::string& name) {
        body_.push_back(static_cast<char>(type));
        body_.push_back('\0');
        number(2, static_cast<std::uint32_t>(name.size()));
        padded(name);
        number(4, 3);  // last-change serial
    }
    // With four bytes, 400 (0x190) becomes 90 01 00 00 in little-endian order and 00 00 01 90 in
    // big-endian order.
    void number(int bytes, std::uint32_t value) {
        for (int i = 0; i < bytes; ++i) {
            int shift = 8 * (big_ ? bytes - 1 - i : i);
            body_.push_back(static_cast<char>((value >> shift) & 0xff));
        }
    }
    // The outer remainder turns a padding of 4 into 0: a 17-byte name gets 3 zero bytes, a 12-byte
    // one gets none.
    void padded(const std::string& text) {
        body_ += text;
        body_.append((4 - text.size() % 4) % 4, '\0');
    }

    bool big_;
    std::uint32_t count_ = 0;
    std::string body_;
};

}  // namespace

TEST(IconXSettings, FindsTheStringAmongOtherSettingsInEitherByteOrder) {
    for (bool big : {false, true}) {
        // The wanted string comes last, so the reader has to step over an integer, a colour and
        // another string, each with a value of a different size.
        std::string blob = Blob(big)
                               .integer("Net/DoubleClickTime", 400)
                               .colour("Gtk/Color")
                               .text("Net/ThemeName", "Adwaita")
                               .text("Net/IconThemeName", "Papirus-Dark")
                               .bytes();
        EXPECT_EQ(xsettingsString(blob, "Net/IconThemeName"), "Papirus-Dark") << big;
        EXPECT_EQ(xsettingsString(blob, "Net/ThemeName"), "Adwaita") << big;
        EXPECT_EQ(xsettingsString(blob, "Net/CursorThemeName"), std::nullopt) << big;
        // An integer of that name is not a theme name.
        EXPECT_EQ(xsettingsString(blob, "Net/DoubleClickTime"), std::nullopt) << big;
    }
}

TEST(IconXSettings, MalformedBlobsGiveNothing) {
    std::string good = Blob(false).text("Net/IconThemeName", "Papirus").bytes();
    ASSERT_EQ(xsettingsString(good, "Net/IconThemeName"), "Papirus");
    std::string badOrder = good;
    // Only 0 and 1 name a byte order.
    badOrder[0] = 2;
    std::string unknownType = good;
    // Byte 12 is the first one after the header, the type of the first setting.
    unknownType[12] = 9;
    // The count promises a second setting that is not there.
    std::string tooManySettings = Blob(false).integer("Net/DoubleClickTime", 400).bytes();
    // Byte 8 is the low byte of the little-endian count.
    tooManySettings[8] = 2;
    // Eleven bytes are one short of a header. Dropping the last byte of the good blob removes only
    // the padding after "Papirus", and that too must be refused.
    for (const std::string& blob :
         {std::string(), good.substr(0, 11), good.substr(0, good.size() - 1), badOrder, unknownType,
          tooManySettings})
        EXPECT_EQ(xsettingsString(blob, "Net/IconThemeName"), std::nullopt) << blob.size();
}
