// The accessibility text walk over small in-memory trees.
#include <gtest/gtest.h>

#include "attr_fake_tree.h"
#include "text/ax_walk.h"

namespace {

using helper::windowText;
using helper::ax::Element;
using testing_support::FakeTree;

TEST(AxText, TextsInPreOrderWithoutConsecutiveRepeats) {
    FakeTree tree;
    Element window = tree.add({{"AXTitle", "Window"}});
    Element group = tree.addChild(window, {{"AXDescription", "Group"}});
    tree.addChild(group, {{"AXValue", "Same"}, {"AXTitle", "Same"}});         // one line
    tree.addChild(group, {{"AXTitle", "Same"}});                              // repeats it
    tree.addChild(group, {{"AXTitle", "Other"}, {"AXDescription", "Same"}});  // again after Other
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
    EXPECT_FALSE(tree.wasRead(all[4001], "AXValue"));
    EXPECT_TRUE(tree.wasRead(all[4000], "AXValue"));
}

TEST(AxText, NoTextGivesEmptyText) {
    FakeTree tree;
    Element window = tree.add();
    tree.addChild(window, {{"AXValue", ""}});
    tree.fail(window, "AXChildren");
    EXPECT_EQ(windowText(tree, window), "");
}

}  // namespace
