// The icon command against desktop entries and a small icon theme in a test
// data directory: what lands in the file, and when nothing does.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "support/process.h"

using testing_support::Coprocess;
using testing_support::runHelper;
using testing_support::runProgram;

namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(HELPER_SOURCE_DIR) / "tests" / "fixtures" / "icons";

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The file's header says 64 x 64, 8 bits per sample, RGBA.
bool isRgbaPng64(const std::string& bytes) {
    if (bytes.size() < 33 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return false;
    auto u32 = [&](std::size_t at) {
        return (unsigned char)bytes[at] << 24 | (unsigned char)bytes[at + 1] << 16 |
               (unsigned char)bytes[at + 2] << 8 | (unsigned char)bytes[at + 3];
    };
    return bytes.compare(12, 4, "IHDR") == 0 && u32(16) == 64 && u32(20) == 64 && bytes[24] == 8 &&
           bytes[25] == 6;
}

using Pixel = std::array<unsigned char, 4>;

// The file's pixels, row by row, as RGBA.
std::optional<std::vector<Pixel>> pixels(const fs::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
    image.format = PNG_FORMAT_RGBA;
    std::vector<Pixel> out(image.width * image.height);
    if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) return std::nullopt;
    return out;
}

class Icon : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/helper-icons.XXXXXX";
        root_ = mkdtemp(pattern);
        fs::create_directories(root_ / "share" / "applications");
        fs::create_directories(root_ / "share" / "icons");
        for (const char* theme : {"hicolor", "HelperTest"})
            fs::copy(kFixtures / theme, root_ / "share" / "icons" / theme,
                     fs::copy_options::recursive);
        entry("test.red", "helper-test-red");                       // PNG in the theme
        entry("test.green", "helper-test-green");                   // SVG in the theme
        entry("test.yellow", (kFixtures / "yellow.xpm").string());  // absolute XPM path
        entry("test.wide", (kFixtures / "wide.png").string());      // not square
        entry("test.plain", std::nullopt);                          // no Icon key
        // The system directories stay on the list: image loading needs the
        // shared MIME database.
        setenv("XDG_DATA_DIRS", ((root_ / "share").string() + ":/usr/share").c_str(), 1);
        setenv("XDG_DATA_HOME", (root_ / "home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        setenv("HOME", root_.c_str(), 1);
        out_ = root_ / "out";
        fs::create_directory(out_);
    }
    void TearDown() override { fs::remove_all(root_); }

    void entry(const std::string& id, const std::optional<std::string>& icon) {
        std::string text = "[Desktop Entry]\nType=Application\nName=" + id + "\nExec=true\n";
        if (icon) text += "Icon=" + *icon + "\n";
        writeFile(root_ / "share" / "applications" / (id + ".desktop"), text);
    }

    fs::path root_, out_;
};

}  // namespace

TEST_F(Icon, WritesEachApplicationsIconAs64PixelRgbaPng) {
    struct Case {
        const char* id;
        const char* file;
        std::optional<Pixel> centre;  // nothing: any visible colour
    };
    const Case cases[] = {
        {"test.red", "red.png", Pixel{220, 30, 30, 255}},
        {"test.green", "green.png", Pixel{30, 220, 30, 255}},
        {"test.yellow", "yellow.png", Pixel{230, 230, 30, 255}},
        {"test.wide", "wide.jpg", Pixel{30, 30, 220, 255}},  // the name's extension plays no role
        {"test.plain", "plain.png", std::nullopt},           // the generic application icon
    };
    for (const auto& c : cases) {
        auto path = out_ / c.file;
        auto run = runHelper({"icon", c.id, path.string()});
        EXPECT_EQ(run.out, "\n") << c.id;
        EXPECT_EQ(run.err, "") << c.id;
        ASSERT_TRUE(isRgbaPng64(readFile(path))) << c.id;
        auto image = pixels(path);
        ASSERT_TRUE(image && image->size() == 64u * 64u) << c.id;
        Pixel centre = (*image)[32 * 64 + 32];
        if (c.centre) {
            for (int i = 0; i < 4; ++i)
                EXPECT_NEAR(centre[i], (*c.centre)[i], 3) << c.id << " " << i;
        } else {
            EXPECT_GT(centre[3], 0) << c.id;
        }
    }
    // The wide icon keeps its shape: centred, with the rows above and below
    // left transparent.
    auto wide = pixels(out_ / "wide.jpg");
    ASSERT_TRUE(wide);
    EXPECT_EQ((*wide)[2 * 64 + 32][3], 0);
    EXPECT_EQ((*wide)[61 * 64 + 32][3], 0);
    EXPECT_EQ((*wide)[32 * 64 + 1][3], 255);
}

namespace {

std::string bigEndian(std::uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// A PNG chunk with its CRC (the one of ISO 3309, bit by bit).
std::string chunk(const std::string& type, const std::string& data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : type + data) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return bigEndian(static_cast<std::uint32_t>(data.size())) + type + data + bigEndian(~crc);
}

// 33 bytes of header declaring 16384 x 16384 RGBA, and a few bytes of
// pixel data.
std::string forgedHugePng() {
    std::string header = bigEndian(16384) + bigEndian(16384) + std::string("\x08\x06\0\0\0", 5);
    return std::string("\x89PNG\r\n\x1a\n") + chunk("IHDR", header) +
           chunk("IDAT", std::string("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9)) +
           chunk("IEND", "");
}

}  // namespace

TEST_F(Icon, AnOpaqueIconKeepsItsAlphaAndHostileIconFilesAreNeverWaitedOn) {
    // A square, fully opaque icon covers every pixel: still RGBA.
    png_image opaque{};
    opaque.version = PNG_IMAGE_VERSION;
    opaque.width = opaque.height = 64;
    opaque.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> blue(64 * 64 * 3);
    for (std::size_t i = 0; i < blue.size(); i += 3) blue[i + 2] = 200;
    ASSERT_TRUE(png_image_write_to_file(&opaque, (root_ / "opaque.png").c_str(), 0, blue.data(), 0,
                                        nullptr));
    entry("test.opaque", (root_ / "opaque.png").string());
    auto path = out_ / "opaque.png";
    runHelper({"icon", "test.opaque", path.string()});
    EXPECT_TRUE(isRgbaPng64(readFile(path)));
    auto image = pixels(path);
    ASSERT_TRUE(image);
    EXPECT_EQ((*image)[0], (Pixel{0, 0, 200, 255}));

    // A FIFO and a forged picture of a quarter of a billion pixels: the
    // generic icon instead, at once and in little memory.
    ASSERT_EQ(mkfifo((root_ / "pipe.png").c_str(), 0600), 0);
    writeFile(root_ / "forged.png", forgedHugePng());
    entry("test.fifo", (root_ / "pipe.png").string());
    entry("test.forged", (root_ / "forged.png").string());
    for (const char* id : {"test.fifo", "test.forged"}) {
        auto out = out_ / (std::string(id) + ".png");
        auto run = runProgram({"/usr/bin/timeout", "30", HELPER_BINARY, "icon", id, out.string()});
        EXPECT_EQ(run.status, 0) << id;  // 124: still waiting after 30 s
        EXPECT_TRUE(isRgbaPng64(readFile(out))) << id;
    }
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    EXPECT_LT(usage.ru_maxrss / 1024, 300) << "MB at the largest";
}

TEST_F(Icon, ReplacesAnExistingFileWhole) {
    auto path = out_ / "icon.png";
    writeFile(path, "an older file, much longer than nothing at all");
    Coprocess helper;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(helper.ask({"icon", "test.red", path.string()}), "");
        EXPECT_TRUE(isRgbaPng64(readFile(path)));
    }
    EXPECT_EQ(helper.finish(), 0);
    EXPECT_EQ(helper.stderrText(), "");
    // Nothing but the icon is left in the directory.
    EXPECT_EQ(std::distance(fs::directory_iterator(out_), fs::directory_iterator()), 1);
}

TEST_F(Icon, WritesNothingWithoutAnApplicationOrADirectory) {
    auto kept = out_ / "kept.png";
    writeFile(kept, "untouched");
    const std::vector<std::vector<std::string>> requests = {
        {"icon", "test.unknown", kept.string()},
        {"icon", "", kept.string()},
        {"icon"},
        {"icon", "test.red", (out_ / "missing" / "icon.png").string()},
        {"icon", "test.red", ""},
        {"icon", "test.red", out_.string()},  // a directory, not a file
    };
    for (const auto& request : requests) {
        auto run = runHelper(request);
        EXPECT_EQ(run.out, "\n");
        EXPECT_EQ(run.err, "");
    }
    EXPECT_EQ(readFile(kept), "untouched");
    EXPECT_FALSE(fs::exists(out_ / "missing"));
    EXPECT_EQ(std::distance(fs::directory_iterator(out_), fs::directory_iterator()), 1);
}

namespace {

// The colour at the centre of the icon written for `id`.
std::optional<Pixel> centreOfIcon(const std::string& id, const fs::path& path) {
    runHelper({"icon", id, path.string()});
    auto image = pixels(path);
    if (!image || image->size() != 64u * 64u) return std::nullopt;
    return (*image)[32 * 64 + 32];
}

// Owns the display's XSETTINGS selection, as a desktop's settings manager
// does, publishing one string setting.
class SettingsManager {
  public:
    SettingsManager(const std::string& name, const std::string& value) {
        c_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c_)) return;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        window_ = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        auto pad = [](std::string& s) { s.append((4 - s.size() % 4) % 4, '\0'); };
        auto le = [](std::uint32_t v, int bytes) {
            std::string out;
            for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
            return out;
        };
        std::string blob = std::string(4, '\0') + le(1, 4) + le(1, 4);
        blob += std::string("\x01\0", 2) + le(static_cast<std::uint32_t>(name.size()), 2) + name;
        pad(blob);
        blob += le(0, 4) + le(static_cast<std::uint32_t>(value.size()), 4) + value;
        pad(blob);
        xcb_atom_t settings = atom("_XSETTINGS_SETTINGS");
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, settings, settings, 8,
                            static_cast<std::uint32_t>(blob.size()), blob.data());
        xcb_set_selection_owner(c_, window_, atom("_XSETTINGS_S0"), XCB_CURRENT_TIME);
        free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));  // round trip
    }
    ~SettingsManager() { xcb_disconnect(c_); }

  private:
    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(strlen(name)), name), nullptr);
        xcb_atom_t a = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        free(reply);
        return a;
    }

    xcb_connection_t* c_ = nullptr;
    xcb_window_t window_ = 0;
};

const Pixel kRed{220, 30, 30, 255};
const Pixel kBlue{30, 30, 220, 255};

}  // namespace

TEST_F(Icon, FollowsTheIconThemeTheUserChose) {
    EXPECT_EQ(centreOfIcon("test.red", out_ / "default.png"), kRed);
    // GTK's own settings file.
    fs::create_directories(root_ / "config" / "gtk-3.0");
    writeFile(root_ / "config" / "gtk-3.0" / "settings.ini",
              "[Settings]\ngtk-icon-theme-name=HelperTest\n");
    EXPECT_EQ(centreOfIcon("test.red", out_ / "settings.png"), kBlue);
    fs::remove(root_ / "config" / "gtk-3.0" / "settings.ini");

    // The desktop's settings manager, while it runs; a long-lived helper
    // follows it from one request to the next.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test desktop";
    Coprocess helper;
    auto centre = [&](const char* file) -> std::optional<Pixel> {
        auto path = out_ / file;
        if (helper.ask({"icon", "test.red", path.string()}) != "") return std::nullopt;
        auto image = pixels(path);
        if (!image || image->size() != 64u * 64u) return std::nullopt;
        return (*image)[32 * 64 + 32];
    };
    EXPECT_EQ(centre("before.png"), kRed);
    {
        SettingsManager manager("Net/IconThemeName", "HelperTest");
        EXPECT_EQ(centre("xsettings.png"), kBlue);
    }
    EXPECT_EQ(centre("after.png"), kRed);
    EXPECT_EQ(helper.finish(), 0);
    EXPECT_EQ(helper.stderrText(), "");
}
