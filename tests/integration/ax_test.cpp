// The ax command against a real GTK window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "support/process.h"

#include "a11y_app.h"

namespace {

using testing_support::A11yApp;
using testing_support::eventually;
using testing_support::runHelper;

TEST(Ax, WindowTextsInTreeOrderWithoutRepeatsAndNoPassword) {
    A11yApp app({"--repeat"});
    ASSERT_TRUE(app.ready());
    ASSERT_TRUE(app.command("text password-entry hunter2-secret"));
    // The backslash and the n are sent as two characters, and the reading must show a real line
    // break between first and second.
    ASSERT_TRUE(app.command("text notes-view first\\nsecond"));
    ASSERT_TRUE(app.command("focus password-entry"));
    // Twice stands on both sides of "Once between": equal texts with another one between them are
    // both expected.
    const std::string expected =
        "a11yapp\nAccount details\nName\nYour full name\nNickname\nPassword\nYour secret\n"
        "City\nWhere you live\nSeoul\nBusan\nfirst\nsecond\nNotes\nSave\nStores the details\n"
        "Twice\nOnce between\nTwice";
    testing_support::Result r;
    // What the app was told may take a moment to show, so the command is repeated; r keeps the
    // last reply for the checks below and for the failure message.
    EXPECT_TRUE(eventually([&] {
        r = runHelper({"ax"});
        return r.out == expected + "\n";
    })) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.find("hunter2"), std::string::npos);
}

TEST(Ax, LargeContainersAreReadWhole) {
    // More children than one bulk read takes: they are read one by one.
    A11yApp app({"--labels", "1500", "--flat"});
    ASSERT_TRUE(app.ready());
    ASSERT_TRUE(app.command("focus name-entry"));
    testing_support::Result r;
    EXPECT_TRUE(eventually([&] {
        r = runHelper({"ax"});
        return r.out.find("Label 0\n") != std::string::npos;
    }));
    // The line breaks on both sides make the match whole: without them "Label 1" would also be
    // found in "Label 10".
    for (int i = 0; i < 1500; i += 1)
        EXPECT_NE(r.out.find("\nLabel " + std::to_string(i) + "\n"), std::string::npos) << i;
    // The 1500 labels leave 14 lines for everything else, so a total other than 1514 reveals a
    // label read twice or an unexpected line.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 14 + 1500);
}

}  // namespace

namespace {

std::string fileText(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

// Text is asked only of elements that implement it: a GTK application logs
// a critical warning for every element asked otherwise (and one run with
// G_DEBUG=fatal-criticals would abort).
TEST(Ax, OnlyElementsWithTextAreAskedForIt) {
    char log[] = "/tmp/helper-a11y-err.XXXXXX";
    int fd = mkstemp(log);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        // The inner scope destroys the app and the coprocess before the log is read.
        A11yApp app({}, log);
        ASSERT_TRUE(app.ready());
        ASSERT_TRUE(app.command("focus name-entry"));
        EXPECT_TRUE(eventually([&] { return !runHelper({"ax"}).out.empty(); }));
        testing_support::Coprocess helper;
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(helper.ask({"ax"}));
            EXPECT_TRUE(helper.ask({"frontmost"}));
        }
        EXPECT_TRUE(runHelper({"frontmost"}).status == 0);
    }
    std::string errors = fileText(log);
    unlink(log);
    EXPECT_EQ(errors.find("CRITICAL"), std::string::npos) << errors.substr(0, 2000);
}

}  // namespace
