// Which X client windows become window records, and how.
#include <gtest/gtest.h>

#include "platform/x11/window_facts.h"

using helper::platform::Rect;
using helper::x11::ClientFacts;
using helper::x11::kAllDesktops;
using helper::x11::recordOf;
using helper::x11::ScreenFacts;
using helper::x11::WindowKind;

namespace {

// Turns the facts of one X client window into a window record through recordOf, or into nothing
// when the window should not be listed. Each test starts from client(), an ordinary window on the
// current desktop, and changes a few facts. Position is judged on the frame, meaning the client
// area grown by its extents, and the record carries that same rectangle.
const ScreenFacts kScreen{1920, 1080, 1};

ClientFacts client() {
    ClientFacts f;
    f.id = 0x400001;
    f.viewable = true;
    f.desktop = 1;
    f.x = 101, f.y = 120, f.width = 400, f.height = 300;
    // Left, right, top, bottom: x becomes 101 - 1 = 100, y 120 - 20 = 100, width 400 + 1 + 1 = 402
    // and height 300 + 20 + 5 = 325.
    f.frameExtents = {{1, 1, 20, 5}};
    f.netWmName = "Ünïcode title";
    f.wmName = "legacy";
    f.pid = 4242;
    return f;
}

}  // namespace

TEST(WindowRecords, OnlyWindowsOnTheScreenAndDesktopAreListed) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*change)(ClientFacts&);
        bool listed;
    } cases[] = {
        {"ordinary", [](ClientFacts&) {}, true},
        {"unmapped", [](ClientFacts& f) { f.viewable = false; }, false},
        {"minimised", [](ClientFacts& f) { f.hidden = true; }, false},
        {"desktop window", [](ClientFacts& f) { f.kind = WindowKind::Desktop; }, false},
        {"other desktop", [](ClientFacts& f) { f.desktop = 2; }, false},
        {"all desktops", [](ClientFacts& f) { f.desktop = kAllDesktops; }, true},
        {"no desktop set", [](ClientFacts& f) { f.desktop.reset(); }, true},
        {"right of the screen", [](ClientFacts& f) { f.x = 1921; }, false},
        {"frame reaches in", [](ClientFacts& f) { f.x = 1920; }, true},  // left extent 1
        {"above the screen", [](ClientFacts& f) { f.y = -400; }, false},
        {"partly above", [](ClientFacts& f) { f.y = -200; }, true},
        {"dock", [](ClientFacts& f) { f.kind = WindowKind::Dock; }, true},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, so changes do not add up. At x = 1921 the frame starts at
        // 1920, just off the screen; at y = -200 it spans -220 to 105 and still shows.
        ClientFacts f = client();
        c.change(f);
        EXPECT_EQ(recordOf(f, kScreen).has_value(), c.listed) << c.what;
    }
    // A window manager without desktops: the desktop property says nothing.
    ClientFacts elsewhere = client();
    elsewhere.desktop = 5;
    EXPECT_TRUE(recordOf(elsewhere, ScreenFacts{1920, 1080, std::nullopt}));
}

TEST(WindowRecords, RecordCarriesFrameNameLayerAndOpacity) {
    auto r = recordOf(client(), kScreen);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->layer, 0);
    EXPECT_EQ(r->bounds, (Rect{100, 100, 402, 325}));  // grown by the frame extents
    EXPECT_EQ(r->number, 0x400001);
    EXPECT_EQ(r->ownerPid, 4242);
    EXPECT_EQ(r->name, "Ünïcode title");
    // No opacity property leaves alpha unset, which the window scan treats as opaque.
    EXPECT_FALSE(r->alpha);

    // The changes to f build up from here on: netWmName stays unset, so clearing wmName later
    // leaves no name at all.
    ClientFacts f = client();
    f.netWmName.reset();
    f.frameExtents.reset();
    f.pid.reset();
    f.opacity = 0xffffffffu;
    r = recordOf(f, kScreen);
    EXPECT_EQ(r->name, "legacy");
    EXPECT_EQ(r->bounds, (Rect{101, 120, 400, 300}));
    EXPECT_FALSE(r->ownerPid);
    EXPECT_DOUBLE_EQ(*r->alpha, 1.0);
    f.opacity = 0x7d70a3d6u;  // 0.49 as a client writes it
    EXPECT_LT(*recordOf(f, kScreen)->alpha, 0.5);
    f.opacity = 0x7fffffffu;  // half, truncated
    // The plain quotient is slightly under one half, so an exact 0.5 needs rounding. Without it a
    // half-opaque window would miss the scan's 0.5 limit.
    EXPECT_EQ(*recordOf(f, kScreen)->alpha, 0.5);
    f.opacity = 0;
    EXPECT_EQ(*recordOf(f, kScreen)->alpha, 0.0);
    f.wmName.reset();
    EXPECT_FALSE(recordOf(f, kScreen)->name);

    for (auto kind : {WindowKind::Dock, WindowKind::Notification, WindowKind::Menu}) {
        f.kind = kind;
        // Any value but 0 will do, since the window scan skips records outside layer 0.
        EXPECT_NE(recordOf(f, kScreen)->layer, 0);
    }
}
