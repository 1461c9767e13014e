// How recognised lines of several images become one reply.
#include <gtest/gtest.h>

#include "text/ocr_text.h"

using helper::recognition::ImageLines;
using helper::recognition::joinImageTexts;

namespace {

using Lines = std::vector<std::string>;

// An entry of std::nullopt is an image that could not be read, while an empty Lines is one that
// was read and held no text.
struct JoinCase {
    const char* name;
    std::vector<ImageLines> images;
    std::string reply;
};

}  // namespace

// An unreadable image drops out together with its separator, but a blank one still counts as an
// empty text: a1, blank, c1 gives "a1\n\nc1", and a1, unreadable, c1 gives "a1\nc1".
TEST(OcrJoin, ImageTextsAndUnreadableImages) {
    const std::vector<JoinCase> cases = {
        {"no images", {}, ""},
        {"only unreadable", {std::nullopt, std::nullopt}, ""},
        {"one image, two lines", {Lines{"Hello", "World"}}, "Hello\nWorld"},
        {"images run together", {Lines{"a1", "a2"}, Lines{"c1"}}, "a1\na2\nc1"},
        {"blank image in between", {Lines{"a1"}, Lines{}, Lines{"c1"}}, "a1\n\nc1"},
        {"unreadable in between", {Lines{"a1"}, std::nullopt, Lines{"c1"}}, "a1\nc1"},
        {"blank image last", {Lines{"a1"}, Lines{}}, "a1\n"},
        {"blank image first", {Lines{}, Lines{"c1"}}, "\nc1"},
        {"only a blank image", {Lines{}}, ""},
        {"empty lines kept", {Lines{"", "b"}}, "\nb"},
    };
    for (const JoinCase& c : cases) EXPECT_EQ(joinImageTexts(c.images), c.reply) << c.name;
}
