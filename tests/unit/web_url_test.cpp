// The browser address search over small in-memory trees.
#include <gtest/gtest.h>

#include "attr_fake_tree.h"
#include "foreground/web_url.h"

namespace {

using helper::webURL;
using helper::ax::Element;
using helper::ax::Url;
using testing_support::FakeTree;

// Builds a small element tree per test and runs webURL on it, checking the address returned, the
// diagnostic lines written and which attributes were read. The search starts at the application's
// focused window and goes breadth first, taking a web area's URL ahead of an address field's
// value. When it finds neither, it writes one line of notes on the text fields it met. The two pid
// sets live as long as the fixture, so repeated searches on one Browser show what happens once per
// process.
struct Browser {
    // Declared before app and window because their initialisers call it, and members are
    // initialised in declaration order.
    FakeTree tree;
    Element app = tree.add();
    Element window = tree.add({{"AXRole", "AXWindow"}});
    std::set<pid_t> on, miss;
    std::vector<std::string> lines;

    // The window is not a child of the application element; the search reaches it through this
    // attribute alone.
    Browser() { tree.at(app)["AXFocusedWindow"] = window; }
    Element field(Element parent, const std::string& role, const std::string& description,
                  const std::string& value) {
        return tree.addChild(
            parent, {{"AXRole", role}, {"AXDescription", description}, {"AXValue", value}});
    }
    std::string search(pid_t pid = 42) {
        return webURL(tree, app, pid, on, miss,
                      [this](const std::string& line) { lines.push_back(line); });
    }
};

// The field sits at depth 1 and the web area at depth 2, so the field is met first. Its address
// may serve only as a fallback, or example.org would be returned here.
TEST(WebUrl, WebAreaWinsOverAnEarlierAddressField) {
    Browser b;
    b.field(b.window, "AXTextField", "Address", "example.org");
    Element group = b.tree.addChild(b.window, {{"AXRole", "AXGroup"}});
    b.tree.addChild(group, {{"AXRole", "AXWebArea"}, {"AXURL", Url{"http://127.0.0.1/page"}}});
    EXPECT_EQ(b.search(), "http://127.0.0.1/page");
    EXPECT_TRUE(b.lines.empty());
}

TEST(WebUrl, AddressFieldValueIsCleanedIntoAnAddress) {
    struct Case {
        std::string value, address;
    } cases[] = {
        {"example.org/a", "https://example.org/a"},
        {"http://example.org", "http://example.org"},
        {"  example.org\t", "https://example.org"},
        {"\xC2\xA0"
         "example.org\xE3\x80\x80",
         "https://example.org"},                     // NBSP, ideographic space
        {"example.org\n", "https://example.org\n"},  // line breaks stay
        {"two words", ""},
        {" \t  ", ""},
        {"", ""},
    };
    // Each value is tried on the cleaning function directly and then through a whole search, which
    // must agree.
    for (auto& c : cases) {
        EXPECT_EQ(helper::addressFromFieldValue(c.value), c.address) << c.value;
        Browser b;
        b.field(b.window, "AXComboBox", "Search or enter address", c.value);
        EXPECT_EQ(b.search(), c.address) << c.value;
    }
}

TEST(WebUrl, UnusableFieldsLetTheSearchGoOn) {
    Browser b;
    b.field(b.window, "AXTextField", "address", "not an address");
    b.field(b.window, "AXTextArea", "address", "area.example");    // text areas do not count
    b.field(b.window, "AXTextField", "Search", "search.example");  // no keyword
    // Matches only after lowercasing, and is reached only if the three fields before it do not end
    // the search.
    b.field(b.window, "AXTextField", "CURLY LOCATION", "later.example");
    EXPECT_EQ(b.search(), "https://later.example");
}

// The match is on substrings, so "curly" counts because it contains "url".
TEST(WebUrl, KeywordsAreTestedOnTheLowercasedJoinedDescription) {
    struct Case {
        FakeTree::Attributes attributes;
        bool matches;
    } cases[] = {
        {{{"AXDescription", "ADDRESS"}}, true},
        {{{"AXDescription", "curly"}}, true},
        {{{"AXTitle", "주소 표시줄"}}, true},
        {{{"AXIdentifier", "urlbar-input"}}, true},
        {{{"AXRoleDescription", "검색창"}}, true},
        {{{"AXDescription", "Location"}}, true},
        {{{"AXDescription", "Search"}, {"AXTitle", "Go"}}, false},
        // Joined by a space: "ur" + " " + "l" does not make "url".
        {{{"AXDescription", "ur"}, {"AXTitle", "l"}}, false},
    };
    for (auto& c : cases) {
        Browser b;
        c.attributes["AXRole"] = std::string("AXTextField");
        c.attributes["AXValue"] = std::string("found.example");
        b.tree.addChild(b.window, c.attributes);
        // The value is a good address in each case, so the description alone decides the result.
        EXPECT_EQ(b.search() == "https://found.example", c.matches);
    }
}

TEST(WebUrl, DiagnosticListsTheExaminedFieldsOncePerProcess) {
    Browser b;
    b.tree.addChild(b.window, {{"AXRole", "AXTextField"},
                               {"AXDescription", "Search"},
                               {"AXTitle", ""},
                               {"AXRoleDescription", "Text Field"}});
    b.tree.addChild(b.window, {{"AXRole", "AXComboBox"}});
    b.tree.addChild(b.window, {{"AXRole", "AXWebArea"}});  // no readable address
    EXPECT_EQ(b.search(7), "");
    ASSERT_EQ(b.lines.size(), 1u);
    // The count of 4 is the window plus its three children. The empty title still adds its
    // separator, hence two spaces after "search", while absent attributes add none, so the combo
    // box note ends at the colon.
    EXPECT_EQ(b.lines[0],
              "webURL 못 읽음 (훑은 4개): AXTextField:search  text field | AXComboBox:\n");
    EXPECT_EQ(b.miss, std::set<pid_t>{7});

    // The pid is now in miss, so a second failure returns the same result without writing another
    // line.
    EXPECT_EQ(b.search(7), "");
    EXPECT_EQ(b.lines.size(), 1u);
    EXPECT_EQ(b.tree.sets.size(), 1u);  // manual accessibility set once per process
    EXPECT_EQ(b.on, std::set<pid_t>{7});
}

TEST(WebUrl, DiagnosticNotesAndLineAreBoundedWhateverTheFieldsAreCalled) {
    Browser b;
    // A megabyte of field name in two-byte characters, in more fields than
    // are noted.
    std::string huge;
    // Two bytes per character, so a cut at an odd byte offset would split one.
    for (int i = 0; i < 500000; ++i) huge += "\xC3\xA9";
    for (int i = 0; i < 20; ++i)
        b.tree.addChild(b.window, {{"AXRole", "AXTextField"}, {"AXDescription", huge}});
    b.search();
    ASSERT_EQ(b.lines.size(), 1u);
    const std::string& line = b.lines[0];
    EXPECT_LE(line.size(), helper::kWebMaxLineBytes);
    EXPECT_TRUE(line.ends_with("\n"));
    EXPECT_NE(line.find(" | "), std::string::npos) << "more than one note fits";
    // Whole characters only: no lone continuation byte before a separator.
    size_t start = line.find("AXTextField:");
    size_t end = line.find(" | ");
    ASSERT_NE(start, std::string::npos);
    EXPECT_LE(end - start, std::string("AXTextField:").size() + helper::kWebMaxNoteBytes);
    // What follows the prefix in the first note must be an even number of bytes, as each character
    // takes two.
    EXPECT_EQ((end - start - std::string("AXTextField:").size()) % 2, 0u);
}

TEST(WebUrl, DiagnosticWithoutFieldsEndsAfterTheCount) {
    Browser b;
    b.tree.addChild(b.window, {{"AXRole", "AXButton"}});
    b.search();
    ASSERT_EQ(b.lines.size(), 1u);
    // The window and the button are both counted, though neither is a text field and so neither
    // leaves a note.
    EXPECT_EQ(b.lines[0], "webURL 못 읽음 (훑은 2개): \n");
}

TEST(WebUrl, NotesKeepTwelveEntries) {
    Browser b;
    for (int i = 0; i < 15; ++i) b.field(b.window, "AXTextField", "f" + std::to_string(i), "");
    b.search();
    ASSERT_EQ(b.lines.size(), 1u);
    // f0 to f11 are the twelve notes kept; the newline straight after f11 shows that it is the
    // last.
    EXPECT_NE(b.lines[0].find("AXTextField:f11\n"), std::string::npos);
    EXPECT_EQ(b.lines[0].find("f12"), std::string::npos);
}

TEST(WebUrl, SearchStopsAfterEightHundredElements) {
    Browser b;
    std::vector<Element> children;
    // With the window this makes 900 elements, 100 more than the search examines.
    for (int i = 0; i < 899; ++i)
        children.push_back(b.tree.addChild(b.window, {{"AXRole", "AXButton"}}));
    // The 801st element in breadth-first order would have answered.
    b.tree.at(children[799])["AXRole"] = std::string("AXWebArea");
    // The window is element 1, so children[799] is element 801 and children[798], checked below,
    // is the last one examined.
    b.tree.at(children[799])["AXURL"] = Url{"http://never.example"};
    EXPECT_EQ(b.search(), "");
    EXPECT_FALSE(b.tree.wasRead(children[799], "AXRole"));
    EXPECT_TRUE(b.tree.wasRead(children[798], "AXRole"));
    ASSERT_EQ(b.lines.size(), 1u);
    EXPECT_EQ(b.lines[0], "webURL 못 읽음 (훑은 800개): \n");
}

TEST(WebUrl, DepthFourteenIsExaminedButNotExpanded) {
    Browser b;
    Element node = b.window;
    // The window is depth 0, so node ends at depth 14 and the address field below it lies at depth
    // 15.
    for (int depth = 1; depth <= 14; ++depth) node = b.tree.addChild(node, {{"AXRole", "AXGroup"}});
    Element below = b.field(node, "AXTextField", "address", "deep.example");
    EXPECT_EQ(b.search(), "");
    EXPECT_TRUE(b.tree.wasRead(node, "AXRole"));
    // Not reading the children at all is the point: the limit also saves the call for elements
    // that would be dropped.
    EXPECT_FALSE(b.tree.wasRead(node, "AXChildren"));
    EXPECT_FALSE(b.tree.wasRead(below, "AXRole"));
}

TEST(WebUrl, WebAreasAreNotExpanded) {
    Browser b;
    // Without AXURL the web area gives no answer, and the search still must not take a field
    // inside the page for the browser's own.
    Element page = b.tree.addChild(b.window, {{"AXRole", "AXWebArea"}});
    b.field(page, "AXTextField", "address", "inside.example");
    EXPECT_EQ(b.search(), "");
    EXPECT_FALSE(b.tree.wasRead(page, "AXChildren"));
}

TEST(WebUrl, UnreadableFocusedWindowGivesNothingAndNoDiagnostic) {
    Browser b;
    b.tree.fail(b.app, "AXFocusedWindow");
    EXPECT_EQ(b.search(), "");
    EXPECT_TRUE(b.lines.empty());
    // The pid stays out of miss so that a later search, once the window can be read, may still
    // write its diagnostic. It is in on already, because accessibility is switched on before the
    // window is read.
    EXPECT_TRUE(b.miss.empty());
    EXPECT_EQ(b.on, std::set<pid_t>{42});

    b.tree.heal(b.app, "AXFocusedWindow");
    EXPECT_EQ(b.search(), "");
    EXPECT_EQ(b.lines.size(), 1u);
}

}  // namespace
