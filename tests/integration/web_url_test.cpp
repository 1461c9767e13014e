// The browser address reader against real browsers showing a local page,
// and its diagnostic line against an application without an address.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "a11y_app.h"
#include "browser_app.h"
#include "foreground/focus.h"
#include "local_http.h"
#include "platform/window_list.h"

namespace {

using testing_support::A11yApp;
using testing_support::BrowserProcess;
using testing_support::eventually;
using testing_support::LocalPage;

const char kPage[] =
    "<!doctype html><html><head><title>Local test page</title></head>"
    "<body><h1>Local test page</h1><p>Nothing but loopback.</p></body></html>";

// The pid of the active window once it belongs to `browser`.
pid_t activeBrowserPid(const BrowserProcess& browser) {
    pid_t pid = -1;
    eventually(
        [&] {
            auto front = helper::platform::frontmostApplication();
            std::optional<pid_t> active;
            if (front) active = front->pid;
            if (!active || !browser.owns(*active)) return false;
            pid = *active;
            return true;
        },
        std::chrono::seconds(60));
    return pid;
}

void expectAddress(const BrowserProcess& browser, const std::string& bundle,
                   const std::string& url) {
    pid_t pid = activeBrowserPid(browser);
    ASSERT_GT(pid, 0) << "no window of " << bundle << " became active";
    helper::FocusResult r;
    EXPECT_TRUE(eventually(
        [&] {
            r = helper::focusOf(pid, bundle);
            return r.url == url;
        },
        std::chrono::seconds(30)))
        << bundle << " gave \"" << r.url << "\"";
    // The whole command finds the browser by its desktop entry.
    nlohmann::json reply = nlohmann::json::parse(testing_support::runHelper({"frontmost"}).out);
    EXPECT_EQ(reply["bundle"], bundle);
    EXPECT_EQ(reply["url"], url);
}

TEST(WebUrl, FirefoxShowsTheLocalPageAddress) {
    LocalPage page(kPage);
    BrowserProcess firefox(
        {"firefox-esr", "--no-remote", "--new-instance", "--profile", "@PROFILE@", page.url()},
        {"MOZ_CRASHREPORTER_DISABLE=1"});
    expectAddress(firefox, "firefox-esr", page.url());
}

TEST(WebUrl, ChromiumShowsTheLocalPageAddress) {
    LocalPage page(kPage);
    std::vector<std::string> argv = {
        "chromium",       "--user-data-dir=@PROFILE@",       "--force-renderer-accessibility",
        "--no-first-run", "--no-default-browser-check",      "--disable-gpu",
        "--disable-quic", "--disable-background-networking", "--disable-component-update",
        "--disable-sync", "--password-store=basic",          "--proxy-server=http://127.0.0.1:9",
        page.url()};
    if (geteuid() == 0) argv.insert(argv.begin() + 1, "--no-sandbox");
    BrowserProcess chromium(argv);
    expectAddress(chromium, "chromium", page.url());
}

// Chromium as a user starts it: without --force-renderer-accessibility it
// builds its accessibility tree only once something reads it.
std::vector<std::string> userChromiumArgv(const std::string& url) {
    std::vector<std::string> argv = {"chromium",
                                     "--user-data-dir=@PROFILE@",
                                     "--no-first-run",
                                     "--no-default-browser-check",
                                     "--disable-gpu",
                                     "--disable-quic",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--password-store=basic",
                                     "--proxy-server=http://127.0.0.1:9",
                                     url};
    if (geteuid() == 0) argv.insert(argv.begin() + 1, "--no-sandbox");
    return argv;
}

// The logger's normal state: its co-process is running, and following the
// focus, when the browser starts. The co-process's event listener makes
// such a Chromium answer each window's children with the null reference
// until the window is asked for its attributes, also after the co-process
// has ended.
TEST(WebUrl, ChromiumStartedUnderARunningCoprocessIsRead) {
    LocalPage page(kPage);
    A11yApp app;
    ASSERT_TRUE(app.ready());
    ASSERT_TRUE(app.command("focus name-entry"));
    testing_support::Coprocess helper;
    ASSERT_TRUE(eventually([&] {
        auto reply = helper.ask({"frontmost"});
        return reply && nlohmann::json::parse(*reply)["field"] == "AXTextField/name-entry";
    }));
    ASSERT_TRUE(helper.ask({"shot", "main", "0", "/tmp/helper-web-url-shot", "~xterm"}));
    ASSERT_TRUE(helper.ask({"ax"}));
    // Asked without pause while the browser starts, as a logger does.
    BrowserProcess chromium(userChromiumArgv(page.url()));
    nlohmann::json reply;
    EXPECT_TRUE(eventually(
        [&] {
            reply = nlohmann::json::parse(*helper.ask({"frontmost"}));
            return reply["url"] == page.url();
        },
        std::chrono::seconds(30)))
        << reply.dump();
    EXPECT_NE(reply["focus"], "none");
    reply = nlohmann::json::parse(testing_support::runHelper({"frontmost"}).out);
    EXPECT_EQ(reply["url"], page.url());
}

TEST(WebUrl, UnreadableAddressIsReportedOncePerProcess) {
    A11yApp app;
    ASSERT_TRUE(app.ready());
    ASSERT_TRUE(app.command("focus name-entry"));
    // The application is no browser, but asked as one it has no address.
    ASSERT_TRUE(eventually([&] {
        auto front = helper::platform::frontmostApplication();
        std::optional<pid_t> active;
        if (front) active = front->pid;
        return active && *active == app.pid();
    }));
    int saved = dup(2);
    int pipes[2];
    ASSERT_EQ(pipe(pipes), 0);
    dup2(pipes[1], 2);
    // Until the window is active and its entry focused the search may not
    // even find the window; the line is written once all the same.
    helper::FocusResult first;
    bool focused = eventually([&] {
        first = helper::focusOf(app.pid(), "org.mozilla.firefox");
        return first.field == "AXTextField/name-entry";
    });
    helper::FocusResult second = helper::focusOf(app.pid(), "org.mozilla.firefox");
    dup2(saved, 2);
    close(saved);
    close(pipes[1]);
    std::string err;
    char buf[4096];
    ssize_t n;
    while ((n = read(pipes[0], buf, sizeof buf)) > 0) err.append(buf, static_cast<size_t>(n));
    close(pipes[0]);
    EXPECT_EQ(first.url, "");
    EXPECT_EQ(second.url, "");
    EXPECT_TRUE(focused);
    ASSERT_TRUE(err.starts_with("webURL 못 읽음 (훑은 ")) << err;
    EXPECT_NE(err.find("AXTextField:your full name name name-entry"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

}  // namespace
