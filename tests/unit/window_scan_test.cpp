// The window scan over tables of window records.
#include <gtest/gtest.h>

#include <map>

#include "foreground/window_scan.h"

using helper::scanWindows;
using helper::WindowEntry;
using helper::WindowScan;
using helper::platform::Rect;
using helper::platform::RunningApp;
using helper::platform::WindowRecord;

namespace {

constexpr pid_t kFront = 100;

// A layer-0 window of `pid` at (x, y) sized w x h; the owner name is the
// application's name, as the platform fills it.
WindowRecord win(pid_t pid, const std::string& name, double x, double y, double w, double h,
                 std::int64_t number = 0) {
    WindowRecord r;
    r.layer = 0;
    r.ownerPid = pid;
    r.name = name;
    r.bounds = Rect{x, y, w, h};
    r.number = number ? number : 1000 + pid;
    r.ownerName = "owner" + std::to_string(pid);
    return r;
}

// Running applications by pid: pid 100 "Front" (front.app), 7 the desktop
// application's bundle, 8 an application without a name; others none.
std::optional<RunningApp> lookup(const WindowRecord& r) {
    static const std::map<pid_t, RunningApp> apps = {
        {100, {100, "front.app", "Front"}},
        {200, {200, "other.app", "Other"}},
        {7, {7, "local.quenlarch", "Recorder"}},
        {8, {8, std::nullopt, std::nullopt}},
    };
    auto it = apps.find(r.ownerPid.value_or(-1));
    if (it == apps.end()) return std::nullopt;
    return it->second;
}

WindowScan scan(const std::vector<WindowRecord>& records, pid_t front = kFront) {
    return scanWindows(records, front, lookup);
}

std::vector<std::string> titles(const WindowScan& s) {
    std::vector<std::string> out;
    for (const auto& e : s.wins) out.push_back(e.title);
    return out;
}

using Titles = std::vector<std::string>;

}  // namespace

TEST(WindowScan, FrontWindowIsTheFirstOfTheFrontApplicationWhateverItsSize) {
    auto s = scan({
        win(200, "behind", 0, 0, 800, 600),  // before the front window in the list
        win(kFront, "tiny front", 900, 900, 10, 10, 42),
        win(kFront, "tiny front", 0, 700, 800, 300),  // same name: neither front nor entry
        win(kFront, "second", 1000, 0, 800, 600),     // another name: an ordinary window
    });
    EXPECT_EQ(s.title, "tiny front");
    EXPECT_EQ(s.wid, 42);
    EXPECT_EQ(titles(s), (Titles{"behind", "second"}));
    EXPECT_EQ(s.wins[1], (WindowEntry{"Front", "front.app", "second"}));
}

TEST(WindowScan, SizeOpacityAndCoverDecideWhichWindowsAreListed) {
    struct Case {
        const char* what;
        WindowRecord record;
        bool listed;
    } cases[] = {
        {"199 wide", win(200, "", 0, 0, 199, 500), false},
        {"149 high", win(200, "", 0, 0, 500, 149), false},
        {"exactly 200 x 150", win(200, "", 0, 0, 200, 150), true},
        {"inside the front window", win(200, "", 1010, 10, 300, 300), false},
        {"equal to the front window", win(200, "", 1000, 0, 800, 600), false},
        {"one pixel beyond it", win(200, "", 1000, 0, 801, 600), true},
        {"one pixel left of it", win(200, "", 999, 0, 300, 300), true},
    };
    for (auto c : cases) {
        auto s = scan({win(kFront, "front", 1000, 0, 800, 600), c.record});
        EXPECT_EQ(s.wins.size(), c.listed ? 1u : 0u) << c.what;
    }
    struct Alpha {
        std::optional<double> alpha;
        bool listed;
    } alphas[] = {{0.49, false}, {0.5, true}, {0.0, false}, {1.0, true}, {std::nullopt, true}};
    for (auto a : alphas) {
        WindowRecord r = win(200, "", 0, 0, 500, 500);
        r.alpha = a.alpha;
        EXPECT_EQ(scan({r}).wins.size(), a.listed ? 1u : 0u) << a.alpha.value_or(-1);
    }
}

TEST(WindowScan, ExcludedWindowsStillHideWhatLiesInsideThem) {
    WindowRecord dock = win(300, "dock", 0, 0, 1920, 1080);
    dock.ownerName = "Dock";
    auto s = scan({dock, win(200, "under the dock", 10, 10, 400, 400)});
    EXPECT_TRUE(s.wins.empty());

    // A window that is itself hidden adds no cover.
    auto t = scan({win(200, "big", 0, 0, 1000, 1000), win(201, "inside big", 10, 10, 500, 500),
                   win(202, "partly out", 900, 900, 300, 300)});
    EXPECT_EQ(titles(t), (Titles{"big", "partly out"}));
}

TEST(WindowScan, DesktopApplicationAndSystemOwnersAreLeftOutByExactName) {
    struct Case {
        std::string ownerName;
        pid_t pid;
        bool listed;
    } cases[] = {
        {"quenlarch", 200, false},
        {"Window Server", 200, false},
        {"Dock", 200, false},
        {"Control Center", 200, false},
        {"Notification Center", 200, false},
        {"anything", 7, false},  // bundle local.quenlarch
        {"Quenlarch", 200, true},
        {"quenlarch helper", 200, true},
        {"dock", 200, true},
        {"Dock ", 200, true},
        {"Control", 200, true},
    };
    for (const auto& c : cases) {
        WindowRecord r = win(c.pid, "w", 0, 0, 500, 500);
        r.ownerName = c.ownerName;
        EXPECT_EQ(scan({r}).wins.size(), c.listed ? 1u : 0u) << c.ownerName;
    }
    // Frontmost itself, the desktop application's first window is still the
    // front window; its others are left out like any of its windows.
    auto s = scan({win(7, "recorder", 0, 0, 500, 500, 5), win(7, "settings", 600, 0, 500, 500)}, 7);
    EXPECT_EQ(s.title, "recorder");
    EXPECT_EQ(s.wid, 5);
    EXPECT_TRUE(s.wins.empty());
}

TEST(WindowScan, StopsAtEightEntriesEvenBeforeTheFrontWindow) {
    std::vector<WindowRecord> records;
    for (int i = 0; i < 9; ++i)
        records.push_back(win(200 + i, "w" + std::to_string(i), i * 210.0, 0, 200, 150));
    records.push_back(win(kFront, "front", 0, 500, 500, 500));
    auto s = scan(records);
    EXPECT_EQ(titles(s), (Titles{"w0", "w1", "w2", "w3", "w4", "w5", "w6", "w7"}));
    EXPECT_EQ(s.title, "");
    EXPECT_EQ(s.wid, 0);

    // The platform stops reading windows when the scanner says so: exactly
    // at the eighth entry, not before.
    helper::WindowScanner scanner(kFront, lookup);
    size_t taken = 0;
    for (const auto& r : records) {
        ++taken;
        if (!scanner.add(r)) break;
    }
    EXPECT_EQ(taken, 8u);
    EXPECT_FALSE(scanner.add(records.back()));
    EXPECT_EQ(scanner.result().wins.size(), 8u);
}

TEST(WindowScan, MissingFieldsTakeTheirDefaults) {
    WindowRecord noLayer = win(kFront, "no layer", 0, 0, 500, 500);
    noLayer.layer.reset();
    WindowRecord panel = win(kFront, "panel", 0, 0, 500, 500);
    panel.layer = 20;
    WindowRecord bare;  // layer 0 and nothing else
    bare.layer = 0;
    WindowRecord noName = win(200, "", 0, 0, 500, 500);
    noName.name.reset();
    noName.ownerName.reset();  // the application of pid 200 still names the entry
    WindowRecord nameless = win(8, "app without a name", 600, 0, 500, 500);

    // Skipped layers never make a front window.
    auto s = scan({noLayer, panel, bare, noName, nameless});
    EXPECT_EQ(s.title, "");
    EXPECT_EQ(s.wid, 0);
    ASSERT_EQ(s.wins.size(), 2u);  // the bare record has a zero rectangle: too small
    EXPECT_EQ(s.wins[0], (WindowEntry{"Other", "other.app", ""}));
    EXPECT_EQ(s.wins[1], (WindowEntry{"owner8", "", "app without a name"}));

    // An owner without a running application: the owner name, no bundle.
    WindowRecord unknown = win(999, "unknown", 0, 0, 500, 500);
    EXPECT_EQ(scan({unknown}).wins.at(0), (WindowEntry{"owner999", "", "unknown"}));
}

TEST(WindowScan, WithoutFrontApplicationOrListNothingIsTheFrontWindow) {
    WindowRecord ownerless = win(0, "ownerless", 0, 0, 500, 500);
    ownerless.ownerPid.reset();
    auto s = scan({ownerless}, -1);
    EXPECT_EQ(s.wid, 0);
    EXPECT_EQ(titles(s), (Titles{"ownerless"}));

    auto none = scanWindows(std::nullopt, kFront, lookup);
    EXPECT_EQ(none.title, "");
    EXPECT_EQ(none.wid, 0);
    EXPECT_TRUE(none.wins.empty());
}
