// The focus rules over small in-memory trees.
#include <gtest/gtest.h>

#include "attr_fake_tree.h"
#include "foreground/focus_steps.h"

namespace {

using helper::FocusResult;
using helper::readFocus;
using helper::ax::Element;
using helper::ax::Value;
using testing_support::FakeTree;

// Runs readFocus on fake accessibility trees and checks what it reports about the focused element:
// role and subrole, typed text, field label and the secure flag. A Focused holds one application
// whose AXFocusedUIElement points to one field. The fake tree also records which attributes were
// read and set, so the tests can check what readFocus left alone as well as what it returned.
std::string repeated(const std::string& unit, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += unit;
    return out;
}

struct Focused {
    // Must stay ahead of app, which is initialised by calling tree.add(): members are initialised
    // in the order they are declared.
    FakeTree tree;
    Element app = tree.add();
    Element field;
    explicit Focused(FakeTree::Attributes attributes) {
        field = tree.add(std::move(attributes));
        tree.at(app)["AXFocusedUIElement"] = field;
    }
};

TEST(FocusSteps, PasswordFieldIsSecureAndItsTextIsNeverRead) {
    // A password field may be marked by its subrole or by its role, and either alone must be
    // enough.
    for (auto attributes :
         {FakeTree::Attributes{{"AXRole", "AXTextField"}, {"AXSubrole", "AXSecureTextField"}},
          FakeTree::Attributes{{"AXRole", "AXSecureTextField"}}}) {
        attributes["AXValue"] = std::string("hunter2");
        attributes["AXIdentifier"] = std::string("pw");
        Focused f(attributes);
        FocusResult r = readFocus(f.tree, f.app);
        EXPECT_TRUE(r.secure);
        EXPECT_EQ(r.typed, "");
        EXPECT_EQ(r.field, "");
        EXPECT_FALSE(r.toolong);
        // The empty result alone would not show this, because the value could have been read and
        // then thrown away.
        EXPECT_FALSE(f.tree.wasRead(f.field, "AXValue"));
        EXPECT_FALSE(f.tree.wasRead(f.field, "AXIdentifier"));
    }
    // The focus is still named for a secure field, since role and subrole hold none of its text.
    Focused f({{"AXRole", "AXTextField"}, {"AXSubrole", "AXSecureTextField"}});
    EXPECT_EQ(readFocus(f.tree, f.app).focus, "AXTextField/AXSecureTextField");
}

TEST(FocusSteps, FocusNamesRoleAndSubrole) {
    struct Case {
        FakeTree::Attributes attributes;
        // A role that is missing or is not text, like 3.0, shows as ?, while a missing subrole
        // leaves nothing after the slash.
        std::string focus;
    } cases[] = {
        {{{"AXRole", "AXTextArea"}}, "AXTextArea/"},
        {{}, "?/"},
        {{{"AXSubrole", "AXSearchField"}}, "?/AXSearchField"},
        {{{"AXRole", 3.0}, {"AXSubrole", std::string("AXToggle")}}, "?/AXToggle"},
        {{{"AXRole", "AXWindow"}, {"AXSubrole", "AXStandardWindow"}}, "AXWindow/AXStandardWindow"},
    };
    for (auto& c : cases) {
        Focused f(c.attributes);
        FocusResult r = readFocus(f.tree, f.app);
        EXPECT_EQ(r.focus, c.focus);
        EXPECT_FALSE(r.secure);
    }
}

TEST(FocusSteps, TextFieldGivesTypedTextUpToTheGraphemeLimit) {
    struct Case {
        // The limit counts characters as a reader sees them, not bytes: 20000 of the accented e
        // take 60000 bytes and still fit.
        std::string value;
        bool toolong;
    } cases[] = {
        {repeated("a", 20000), false},
        {repeated("a", 20001), true},
        // Two code points per cluster: 40000 code points are still 20000 characters.
        {repeated("e\xCC\x81", 20000), false},
        {repeated("\xED\x95\x9C", 20001), true},
        {"  spaced \n kept  ", false},
    };
    for (const char* role : {"AXTextField", "AXTextArea", "AXComboBox"}) {
        for (auto& c : cases) {
            Focused f({{"AXRole", std::string(role)}, {"AXValue", c.value}});
            FocusResult r = readFocus(f.tree, f.app);
            EXPECT_EQ(r.toolong, c.toolong) << role << " " << c.value.size();
            // Text over the limit is dropped whole rather than cut, so 20001 characters give an
            // empty string and the flag.
            EXPECT_EQ(r.typed, c.toolong ? "" : c.value);
        }
    }
}

TEST(FocusSteps, FieldTakesIdentifierEvenWhenEmptyElseTitle) {
    struct Case {
        FakeTree::Attributes attributes;
        std::string field;
        // An identifier that is text wins even when empty, and then the title is not asked for.
        // One of another type, like 7.0, counts as missing.
        bool titleRead;
    } cases[] = {
        {{{"AXIdentifier", ""}, {"AXTitle", "Name"}}, "AXTextField/", false},
        {{{"AXIdentifier", "name-entry"}, {"AXTitle", "Name"}}, "AXTextField/name-entry", false},
        {{{"AXTitle", "Name"}}, "AXTextField/Name", true},
        {{{"AXIdentifier", 7.0}, {"AXTitle", std::string("Name")}}, "AXTextField/Name", true},
        {{}, "AXTextField/", true},
    };
    for (auto& c : cases) {
        // The role is added here because the table lists only what varies; the label is given for
        // text fields, and a button gets none.
        c.attributes["AXRole"] = std::string("AXTextField");
        Focused f(c.attributes);
        FocusResult r = readFocus(f.tree, f.app);
        EXPECT_EQ(r.field, c.field);
        EXPECT_EQ(f.tree.wasRead(f.field, "AXTitle"), c.titleRead) << c.field;
    }
}

TEST(FocusSteps, NonTextValueOrOtherRoleGivesNoText) {
    Focused number({{"AXRole", "AXTextField"}, {"AXValue", 42.0}});
    FocusResult r = readFocus(number.tree, number.app);
    EXPECT_EQ(r.typed, "");
    EXPECT_FALSE(r.toolong);
    // The label does not depend on the value being text. With neither identifier nor title it ends
    // at the slash.
    EXPECT_EQ(r.field, "AXTextField/");

    Focused button({{"AXRole", "AXButton"}, {"AXValue", "Save"}, {"AXTitle", "Save"}});
    r = readFocus(button.tree, button.app);
    EXPECT_EQ(r.focus, "AXButton/");
    EXPECT_EQ(r.typed, "");
    EXPECT_EQ(r.field, "");
    EXPECT_FALSE(button.tree.wasRead(button.field, "AXValue"));
}

TEST(FocusSteps, FailedReadIsRetriedOnceAfterSwitchingManualAccessibilityOn) {
    Focused f({{"AXRole", "AXTextField"}, {"AXValue", "hello"}});
    f.tree.fail(f.app, "AXFocusedUIElement");
    // The application answers once accessibility is switched on.
    f.tree.onSet = [&](Element app, const std::string&) { f.tree.heal(app, "AXFocusedUIElement"); };
    // The first read fails, switching accessibility on runs onSet, which heals the attribute, and
    // the second read finds the field.
    FocusResult r = readFocus(f.tree, f.app);
    EXPECT_EQ(r.typed, "hello");

    Focused dead(FakeTree::Attributes{{"AXRole", "AXTextField"}});
    dead.tree.fail(dead.app, "AXFocusedUIElement");
    r = readFocus(dead.tree, dead.app);
    EXPECT_EQ(r.focus, "none");
    // A single set shows that the switch is not tried again when the second read fails too.
    ASSERT_EQ(dead.tree.sets.size(), 1u);
    EXPECT_EQ(dead.tree.sets[0].second, "AXManualAccessibility=true");

    // A successful read without an element is not retried.
    FakeTree empty;
    Element app = empty.add();
    r = readFocus(empty, app);
    EXPECT_EQ(r.focus, "none");
    EXPECT_TRUE(empty.sets.empty());
}

}  // namespace
