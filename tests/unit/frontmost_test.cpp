// The frontmost reply, and the lock and sleep rules.
#include <gtest/gtest.h>

#include "foreground/frontmost.h"
#include "foreground/session_state.h"

using helper::displayAsleep;
using helper::Foreground;
using helper::frontmostReply;
using helper::json;
using helper::screenLocked;
using helper::platform::SessionDictionary;
using helper::platform::SessionValue;
using helper::x11::DpmsState;

// Checks the JSON that frontmostReply builds from a Foreground, and the two rules for a locked
// screen and a sleeping display. screenLocked works from the session dictionary and displayAsleep
// from the DPMS state, and both take an optional that may be empty. The expected replies are
// compared as text, so the order of members and the escaping of slashes count too.
TEST(FrontmostReply, HasAllThirteenMembersWithNeutralValuesWhenNothingIsFound) {
    EXPECT_EQ(
        json(frontmostReply(Foreground{})),
        R"({"app":"","bundle":"","title":"","wid":0,"secure":false,"typed":"","field":"",)"
        R"("focus":"none","toolong":false,"wins":[],"url":"","locked":false,"asleep":false})");
}

TEST(FrontmostReply, CarriesTheSnapshot) {
    Foreground f;
    f.front = helper::platform::RunningApp{42, "org.example.Mail", "Mail"};
    f.scan.title = "Inbox";
    f.scan.wid = 4194305;
    // The second window has no bundle; it must still be listed, with an empty string in that
    // place.
    f.scan.wins = {{"Files", "org.example.Files", "Home"}, {"xterm", "", "~/src"}};
    f.focus.focus = "AXTextField/AXSecureTextField";
    f.focus.secure = true;
    f.focus.url = "https://example.org/a";
    f.locked = true;
    f.asleep = true;
    EXPECT_EQ(
        json(frontmostReply(f)),
        R"({"app":"Mail","bundle":"org.example.Mail","title":"Inbox","wid":4194305,)"
        R"("secure":true,"typed":"","field":"","focus":"AXTextField\/AXSecureTextField",)"
        R"("toolong":false,"wins":[{"app":"Files","bundle":"org.example.Files","title":"Home"},)"
        R"({"app":"xterm","bundle":"","title":"~\/src"}],"url":"https:\/\/example.org\/a",)"
        R"("locked":true,"asleep":true})");

    // The application itself is still there and only these two are absent; each must become an
    // empty string and not null.
    f.front->localizedName.reset();  // an application without a name or bundle
    f.front->bundleId.reset();
    auto reply = frontmostReply(f);
    EXPECT_EQ(reply["app"], "");
    EXPECT_EQ(reply["bundle"], "");
}

TEST(ScreenLocked, OnlyTrueOrTheIntegerOneMeanLocked) {
    const char* key = helper::platform::kScreenIsLockedKey;
    struct Case {
        // The type matters as well as the value: true and the integer 1 lock, while 1.0, the text
        // 1 and the integer 2 do not. No dictionary, or one without the exact key, means unlocked.
        std::optional<SessionDictionary> dictionary;
        bool locked;
    } cases[] = {
        {std::nullopt, false},
        {SessionDictionary{}, false},
        {SessionDictionary{{key, true}}, true},
        {SessionDictionary{{key, false}}, false},
        {SessionDictionary{{key, std::int64_t{1}}}, true},
        {SessionDictionary{{key, std::int64_t{2}}}, false},
        {SessionDictionary{{key, std::int64_t{0}}}, false},
        {SessionDictionary{{key, std::int64_t{-1}}}, false},
        {SessionDictionary{{key, 1.0}}, false},
        {SessionDictionary{{key, std::string("1")}}, false},
        {SessionDictionary{{key, SessionValue{}}}, false},
        {SessionDictionary{{"ScreenIsLocked", true}}, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(screenLocked(cases[i].dictionary), cases[i].locked) << "case " << i;
}

TEST(DisplayAsleep, AnyPowerLevelButOnIsAsleep) {
    EXPECT_FALSE(displayAsleep(std::nullopt));  // no power management (Xvfb)
    // Level 0 is on; 1, 2 and 3 are the standby, suspend and off levels of DPMS, and the rule
    // treats them alike.
    EXPECT_FALSE(displayAsleep(DpmsState{true, 0}));
    EXPECT_TRUE(displayAsleep(DpmsState{true, 1}));
    EXPECT_TRUE(displayAsleep(DpmsState{true, 2}));
    EXPECT_TRUE(displayAsleep(DpmsState{true, 3}));
    EXPECT_FALSE(displayAsleep(DpmsState{false, 3}));  // switched off: the level means nothing
}
