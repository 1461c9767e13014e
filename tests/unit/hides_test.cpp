// Exclusion rules against one application, as the rule language promises.
#include "capture/hides.h"

#include <gtest/gtest.h>

using helper::hides;
using helper::mayHide;

namespace {

struct Case {
    std::vector<std::string> rules;
    bool hidden;
};

}  // namespace

TEST(Hides, RuleKindsAgainstOneApplication) {
    const std::string bundle = "com.example.Photo-Editor", name = "Photo Editor";
    const Case cases[] = {
        {{}, false},
        {{"=com.example.photo-editor"}, true},
        {{"=COM.EXAMPLE.PHOTO-EDITOR"}, true},
        {{"=com.example"}, false},
        {{"~photoeditor"}, true},
        {{"~PhotoEd"}, true},
        {{"~photo-editor"}, false},
        {{"~"}, false},
        {{"@photo editor"}, true},
        {{"@PHOTO EDITOR"}, true},
        {{"@photo"}, false},
        {{"com.example.photo-editor"}, false},
        {{"~photo", "!com.example.photo-editor"}, false},
        {{"!com.example.photo-editor", "~photo"}, false},
        {{"~photo", "!com.example.Photo-Editor"}, true},
        {{" ~photo"}, false},
        {{"", "x", "#photo", "~zzz", "@photo editor"}, true},
        {{"!"}, false},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& r : c.rules) shown += "[" + r + "]";
        EXPECT_EQ(hides(c.rules, bundle, name), c.hidden) << shown;
    }
}

TEST(Hides, EmptyPatternsAndIdentities) {
    EXPECT_TRUE(hides({"="}, "", "Name"));
    EXPECT_FALSE(hides({"="}, "a.b", "Name"));
    EXPECT_TRUE(hides({"@"}, "a.b", ""));
    EXPECT_FALSE(hides({"@"}, "a.b", "Name"));
    EXPECT_FALSE(hides({"~"}, "", ""));
    // "!" alone protects exactly the applications without an identifier.
    EXPECT_FALSE(hides({"!", "@"}, "", ""));
    EXPECT_TRUE(hides({"!", "@"}, "a.b", ""));
    // Only separators: the compact identifier is empty.
    EXPECT_FALSE(hides({"~.", "~a"}, ".-_ ", "a"));
}

TEST(Hides, ExceptionsAreComparedAsWritten) {
    for (const char* bundle : {"com.example.Notes", "COM.EXAMPLE.NOTES"}) {
        EXPECT_TRUE(hides({"=com.example.notes"}, bundle, "")) << bundle;
        EXPECT_FALSE(hides({"=com.example.notes", "!com.example.notes"}, bundle, "")) << bundle;
        EXPECT_TRUE(hides({"=com.example.notes", "!com.example.Notes"}, bundle, "")) << bundle;
    }
}

TEST(Hides, UnicodeCaseAndCanonicalEquivalence) {
    // Precomposed rule, decomposed name and the other way round.
    EXPECT_TRUE(hides({"@caf\u00e9"}, "", "Cafe\u0301"));
    EXPECT_TRUE(hides({"@CAFE\u0301"}, "", "caf\u00e9"));
    EXPECT_TRUE(hides({"=org.\u00c9diteur"}, "ORG.\u00e9DITEUR", ""));
    EXPECT_TRUE(hides({"~\u00e9diteur"}, "org.E\u0301diteur", ""));
    // Part of a character is not a contained run.
    EXPECT_FALSE(hides({"~cafe"}, "org.caf\u00e9", ""));
    EXPECT_TRUE(hides({"@\u0394\u03b5\u03bb\u03c4\u03b1"}, "", "\u0394\u0395\u039b\u03a4\u0391"));
    // A combining mark after the kind character makes one cluster: no kind.
    EXPECT_FALSE(hides({"=\u0301a"}, "\u0301a", ""));
    EXPECT_FALSE(hides({"=\u0301a"}, "a", ""));
}

// A shot skips finding window owners when mayHide is false, so a false
// answer for rules that can hide something would leak that application.
TEST(MayHide, FalseOnlyWhenNoApplicationCanBeHidden) {
    struct Case {
        std::vector<std::string> rules;
        bool may;
    };
    const Case cases[] = {
        {{}, false},
        {{"", "~", "!", "!com.example.notes", "com.example.notes", " @x", "\u00e9"}, false},
        {{"="}, true},
        {{"@"}, true},
        {{"", "~a"}, true},
        {{"!a", "@x"}, true},
    };
    // Applications that the rules above would catch if anything could.
    const std::pair<std::string, std::string> apps[] = {
        {"", ""}, {"com.example.notes", "x"}, {"a", "Notes"}, {"a", ""}};
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& r : c.rules) shown += "[" + r + "]";
        EXPECT_EQ(mayHide(c.rules), c.may) << shown;
        bool any = false;
        for (const auto& [bundle, name] : apps) any = any || hides(c.rules, bundle, name);
        EXPECT_EQ(any, c.may) << shown;
    }
}
