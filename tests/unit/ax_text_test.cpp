// The accessibility text walk over small in-memory trees.
#include <gtest/gtest.h>

#include "attr_fake_tree.h"
#include "text/ax_walk.h"

namespace {

using helper::windowText;
using helper::ax::Element;
using testing_support::FakeTree;

// Runs windowText over small FakeTrees and compares the text it returns. The walk goes parent
// first, takes value, title and description from each element, and drops a text equal to the line
// before it. Further tests pin its limits on depth, element count, bytes and time. These also look
// at the tree's read log, since the text alone could not tell a walk that stopped from one that
// read on and threw the rest away.
TEST(AxText, TextsInPreOrderWithoutConsecutiveRepeats) {
    FakeTree tree;
    Element window = tree.add({{"AXTitle", "Window"}});
    Element group = tree.addChild(window, {{"AXDescription", "Group"}});
    tree.addChild(group, {{"AXValue", "Same"}, {"AXTitle", "Same"}});         // one line
    tree.addChild(group, {{"AXTitle", "Same"}});                              // repeats it
    tree.addChild(group, {{"AXTitle", "Other"}, {"AXDescription", "Same"}});  // again after Other
    // The value keeps its line break, while the empty title and the numeric description add no
    // line.
    tree.addChild(window, {{"AXValue", "two\nlines"}, {"AXTitle", ""}, {"AXDescription", 3.0}});
    tree.addChild(window, {{"AXValue", true}});
    EXPECT_EQ(windowText(tree, window), "Window\nGroup\nSame\nOther\nSame\ntwo\nlines");
}

TEST(AxText, ValueTitleDescriptionOrderWithinAnElement) {
    FakeTree tree;
    Element window = tree.add({{"AXDescription", "d"}, {"AXTitle", "t"}, {"AXValue", "v"}});
    EXPECT_EQ(windowText(tree, window), "v\nt\nd");
}

TEST(AxText, NothingBelowDepthThirty) {
    FakeTree tree;
    Element window = tree.add({{"AXTitle", "depth 0"}});
    Element node = window;
    // The window is depth 0, so after the loop node is the element at depth 31, the first one that
    // must not be read.
    for (int depth = 1; depth <= 31; ++depth)
        node = tree.addChild(node, {{"AXTitle", "depth " + std::to_string(depth)}});
    tree.addChild(node, {{"AXTitle", "depth 32"}});
    std::string text = windowText(tree, window);
    EXPECT_NE(text.find("depth 30"), std::string::npos);
    EXPECT_EQ(text.find("depth 31"), std::string::npos);
    EXPECT_FALSE(tree.wasRead(node, "AXTitle"));
}

TEST(AxText, AtMostFourThousandAndOneElements) {
    FakeTree tree;
    Element window = tree.add({{"AXTitle", "e1"}});
    std::vector<Element> all{window};
    for (int i = 2; i <= 4100; ++i)
        all.push_back(tree.addChild(window, {{"AXTitle", "e" + std::to_string(i)}}));
    std::string text = windowText(tree, window);
    EXPECT_TRUE(text.ends_with("\ne4001"));
    // Indexes start at 0 and the window is e1, so all[4000] is e4001, the last element visited,
    // and all[4001] is e4002.
    EXPECT_FALSE(tree.wasRead(all[4001], "AXValue"));
    EXPECT_TRUE(tree.wasRead(all[4000], "AXValue"));
}

TEST(AxText, NoTextGivesEmptyText) {
    FakeTree tree;
    Element window = tree.add();
    tree.addChild(window, {{"AXValue", ""}});
    // A failed read of the children has to count as having none, giving an empty reply.
    tree.fail(window, "AXChildren");
    EXPECT_EQ(windowText(tree, window), "");
}

}  // namespace

namespace {

const std::string kFffc = "\xEF\xBF\xBC";  // U+FFFC, where an embedded child sits

TEST(AxText, ObjectReplacementCharactersAreNoText) {
    FakeTree tree;
    Element window = tree.add({{"AXTitle", "Intro"}});
    tree.addChild(window, {{"AXValue", kFffc}});                         // nothing left: no line
    tree.addChild(window, {{"AXValue", "Intro"}});                       // repeats what is left
    tree.addChild(window, {{"AXValue", "A" + kFffc + "B"}});             // stripped inside
    tree.addChild(window, {{"AXValue", kFffc + "AB" + kFffc + kFffc}});  // then equal to it
    tree.addChild(window, {{"AXDescription", kFffc + "\n" + kFffc}});    // two lines, both gone
    tree.addChild(window, {{"AXValue", "x\n" + kFffc + "\n\ny"}});  // a blank line of its own stays
    // In the last value the line holding only the character goes together with its break, while
    // the line that was empty from the start stays: x, a blank line, y.
    EXPECT_EQ(windowText(tree, window), "Intro\nAB\nx\n\ny");
}

TEST(AxText, EachTextAndTheWholeReplyAreBounded) {
    FakeTree tree;
    // Each text a little over the bound, and in two-byte characters, so a
    // cut in the middle of one would show.
    std::string big(helper::kAxMaxTextBytes + 101, 'x');
    big.replace(0, 2, "\xC3\xA9");
    Element window = tree.add();
    std::vector<Element> all;
    // The leading number makes each text differ from the one before, or the rule against repeats
    // would drop them.
    for (int i = 0; i < 3000; ++i)
        all.push_back(tree.addChild(window, {{"AXValue", std::to_string(i) + "\xC3\xA9" + big}}));
    std::string text = windowText(tree, window);
    EXPECT_LE(text.size(), helper::kAxMaxReplyBytes);
    // The reply may stop short only when one more newline and a full-length text would not fit.
    EXPECT_GT(text.size(), helper::kAxMaxReplyBytes - helper::kAxMaxTextBytes - 1);
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LE(end - start, helper::kAxMaxTextBytes);
    // This is the 101st child, so the check relies on about a hundred full-length texts filling a
    // reply; changing either constant can upset it.
    EXPECT_FALSE(tree.wasRead(all[100], "AXValue")) << "the walk goes on past a full reply";
    // Three bytes would end inside the second two-byte character, so the cut falls back to two.
    EXPECT_EQ(helper::plainText("\xC3\xA9\xC3\xA9", 3), "\xC3\xA9");
}

TEST(AxText, TheWalkEndsWhenTheTimeIsUp) {
    FakeTree tree;
    Element window = tree.add({{"AXTitle", "first"}});
    Element second = tree.addChild(window, {{"AXTitle", "second"}});
    int checks = 0;
    // The callback returns false once and then true, so the window is read and the walk ends
    // before its child.
    EXPECT_EQ(windowText(tree, window, [&] { return ++checks > 1; }), "first");
    EXPECT_FALSE(tree.wasRead(second, "AXTitle"));
}

}  // namespace
