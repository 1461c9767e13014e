// Focus members read from a real GTK application on the accessibility bus.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "a11y_app.h"
#include "foreground/focus.h"

namespace {

using testing_support::A11yApp;
using testing_support::eventually;

// Puts a test application's widgets into a known state by text command, then compares what the
// helper reports about the focused one. Some tests call focusOf directly, others go through the
// built binary. Focus changes reach the accessibility bus with a delay, so readings after a focus
// command are polled with eventually until they match. The last two tests cover an application
// that does not answer and processes with nothing accessible, where the defaults must come back.
// This text is typed into the password field and must not appear in any reading.
constexpr const char* kSecret = "hunter2-secret";

// One row: the text to put into a widget and the reading expected once it has focus. The slash in
// focus stays even when nothing follows it, as in AXButton/.
struct Expected {
    const char* widget;
    const char* text;  // set before focusing; nullptr: none
    const char* focus;
    const char* field;
    const char* typed;
    bool secure;
};

TEST(Focus, EachWidgetGivesItsKindFieldAndText) {
    A11yApp app;
    ASSERT_TRUE(app.ready());
    // The notes-view text is sent as a backslash and an n, keeping the command on one line, and is
    // expected back as a real line break. The password row expects an empty field and empty text,
    // with only secure set.
    const Expected cases[] = {
        {"name-entry", "Ada Lovelace", "AXTextField/", "AXTextField/name-entry", "Ada Lovelace",
         false},
        {"plain-entry", "ada", "AXTextField/", "AXTextField/Nickname", "ada", false},
        {"password-entry", kSecret, "AXTextField/AXSecureTextField", "", "", true},
        {"notes-view", "line one\\nline two", "AXTextArea/", "AXTextArea/notes-view",
         "line one\nline two", false},
        {"city-combo", "Seoul", "AXTextField/", "AXTextField/", "Seoul", false},
        {"save-button", nullptr, "AXButton/", "", "", false},
    };
    for (const Expected& c : cases) {
        if (c.text) {
            ASSERT_TRUE(app.command(std::string("text ") + c.widget + " " + c.text));
        }
        ASSERT_TRUE(app.command(std::string("focus ") + c.widget));
        helper::FocusResult r;
        // The field is compared too because name-entry and plain-entry share the focus
        // AXTextField/, so focus alone would accept a stale reading of the previous widget. The
        // last reading stays in r for the checks below.
        EXPECT_TRUE(eventually([&] {
            r = helper::focusOf(app.pid(), "");
            return r.focus == c.focus && r.field == c.field;
        })) << c.widget
            << ": " << r.focus << " " << r.field;
        EXPECT_EQ(r.typed, c.typed) << c.widget;
        EXPECT_EQ(r.secure, c.secure) << c.widget;
        EXPECT_FALSE(r.toolong);
        EXPECT_EQ(r.url, "");
        EXPECT_EQ(r.typed.find(kSecret), std::string::npos);
    }
}

TEST(Focus, LongFieldTextIsLeftOut) {
    A11yApp app;
    ASSERT_TRUE(app.ready());
    ASSERT_TRUE(app.command("text notes-view " + std::string(20001, 'x')));
    ASSERT_TRUE(app.command("focus notes-view"));
    helper::FocusResult r;
    EXPECT_TRUE(eventually([&] {
        r = helper::focusOf(app.pid(), "");
        return r.focus == "AXTextArea/";
    }));
    // Overlong text is dropped whole, not cut: toolong is set and typed stays empty.
    EXPECT_TRUE(r.toolong);
    EXPECT_EQ(r.typed, "");
}

TEST(Focus, CoprocessFollowsTheFocusAcrossCommands) {
    A11yApp app;
    ASSERT_TRUE(app.ready());
    testing_support::Coprocess helper;
    auto focusNow = [&] {
        auto out = helper.ask({"frontmost"});
        return out ? nlohmann::json::parse(*out) : nlohmann::json();
    };
    // Going through the password field and back to name-entry shows whether one long-lived process
    // carries anything over from an earlier focus.
    for (const char* widget : {"name-entry", "password-entry", "notes-view", "name-entry"}) {
        ASSERT_TRUE(app.command(std::string("focus ") + widget));
        nlohmann::json reply;
        bool secure = std::string(widget) == "password-entry";
        EXPECT_TRUE(eventually([&] {
            reply = focusNow();
            // The fallbacks are chosen to fail: a missing secure reads as the opposite of what is
            // wanted, and a missing field as a question mark. For notes-view the expected field is
            // AXTextArea/notes-view, for name-entry AXTextField/name-entry, and for the password
            // field it is empty.
            return reply.value("secure", !secure) == secure &&
                   reply.value("field", std::string("?")) ==
                       (secure ? std::string()
                               : std::string("AX") +
                                     (widget[0] == 'n' && widget[1] == 'o' ? "TextArea/"
                                                                           : "TextField/") +
                                     widget);
        })) << widget
            << ": " << reply.dump();
    }
    EXPECT_EQ(helper.finish(), 0);
    EXPECT_EQ(helper.stderrText(), "");
}

TEST(Focus, AHungApplicationCostsOneCallTimeout) {
    A11yApp app;
    ASSERT_TRUE(app.ready());
    ASSERT_TRUE(app.command("focus name-entry"));
    // Shows that the focus is readable before the freeze, so the later "none" comes from the
    // freeze.
    ASSERT_TRUE(eventually([&] { return helper::focusOf(app.pid(), "").focus == "AXTextField/"; }));
    ASSERT_TRUE(app.command("freeze 4000"));
    auto start = std::chrono::steady_clock::now();
    helper::FocusResult r = helper::focusOf(app.pid(), "firefox");
    auto focusTook = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.focus, "none");
    EXPECT_EQ(r.url, "");
    start = std::chrono::steady_clock::now();
    testing_support::Result ax = testing_support::runHelper({"ax"});
    auto axTook = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(ax.out, "\n");
    EXPECT_EQ(ax.err, "");
    // Both limits together make 3 seconds, less than the 4 second freeze, so passing means the
    // calls gave up and did not wait for the application to wake.
    EXPECT_LT(focusTook, std::chrono::milliseconds(1500));
    EXPECT_LT(axTook, std::chrono::milliseconds(1500));
}

TEST(Focus, NoAccessibleApplicationGivesDefaults) {
    helper::FocusResult r = helper::focusOf(getpid(), "");
    EXPECT_EQ(r.focus, "none");
    r = helper::focusOf(-1, "org.mozilla.firefox");
    EXPECT_EQ(r.focus, "none");
    EXPECT_EQ(r.url, "");
}

}  // namespace
