// The benchmark corpus: text of every size, weight and theme, HiDPI and 4K
// screens, multi-panel application windows; and pairs of screens one second
// apart for rereading.
#include <cstdio>
#include <string>

#include "render_scene.h"

namespace render {

// Gives the fixture scenes; corpusScenes() keeps those with four or more rows and adds each one
// twice, at its own scale and at 2.
std::vector<Scene> fixtureScenes();

namespace {

// Colours are 0xRRGGBB, the layout that setSource() and hex() take apart.
const Colour kInk{0x202124}, kWhite{0xffffff};

// Pads the number to three digits, so "size" and 9 give "size-009" and the names sort by size.
// snprintf cuts a long name at 47 characters instead of running past the buffer.
std::string sized(const char* kind, int px) {
    char name[48];
    std::snprintf(name, sizeof name, "%s-%03d", kind, px);
    return name;
}

// Lines of one size on one background, fitted to the picture.
Scene lines(std::string name, int px, bool bold, Colour bg, Colour fg,
            const std::vector<const char*>& text) {
    // A width and height of 0 make writeScene() call fit(), which sizes the picture from its rows.
    Scene s{std::move(name), 0, 0, bg, CAIRO_ANTIALIAS_GRAY, double(px) / 2 + 8, {}, {}, 1};
    // Flips after every line, so odd positions get kSans and even ones kDejaVu. This relies on the
    // lists from textFor() alternating between a Latin line and a line with Korean, starting with
    // Latin.
    bool korean = false;
    for (const char* t : text) {
        Row r;
        r.items.push_back(
            {double(px) / 2 + 12, korean ? kSans : kDejaVu, double(px), bold, {{t, fg}}});
        // The gap grows with the text: 10 px text gets 6 units below it, 100 px text gets 42.
        r.gapAfter = px * 0.4 + 2;
        s.rows.push_back(r);
        korean = !korean;
    }
    return s;
}

// From 32 px up the lines are short, because fit() makes the picture as wide as its longest line.
// Keep the order of Latin first and then Korean in both lists, since lines() picks the font by
// position. The pointers are to string literals, so they stay valid after the return.
std::vector<const char*> textFor(int px) {
    if (px >= 32)
        return {"Quarterly Report", "회의록 정리 Meeting notes", "Release checklist 2026"};
    return {"Quarterly Report for the second half of 2026",
            "회의록 정리: 다음 주 화요일까지 검토 부탁드립니다",
            "Release checklist: update the changelog, tag v2.4.1",
            "서울특별시 강남구 테헤란로 123, 8층",
            "The quick brown fox jumps over the lazy dog.",
            "오늘 오후 3시 30분에 디자인 리뷰가 있습니다"};
}

// Every panel starts with its first row 12 units below its top; callers that need another inset
// set `top` afterwards. draw() reads `edge` as 0 for no line, 1 for a line down the right side and
// other values for a line along the bottom.
Panel panel(double x, double y, double w, double h, Colour bg, int edge = 0,
            Colour edgeColour = {0}) {
    return Panel{x, y, w, h, bg, 12, {}, edge, edgeColour};
}

// Appends a row holding a single item, with `x` counted from the panel's left side. The item keeps
// the `box` pointer and not a copy, so the box must outlive every scene the panel ends up in.
void addLine(Panel& p, double x, double px, Colour c, const char* text, bool bold = false,
             double gap = 8, const Box* box = nullptr) {
    Row r;
    r.items.push_back({x, kSans, px, bold, {{text, c}}, box});
    r.gapAfter = gap;
    p.rows.push_back(r);
}

// A chat application: top bar, channel list, messages, member list.
Scene chatWorkspace(const std::string& name, int width, int height, bool dark, int variant) {
    // `variant` makes one small change to the same window: 1 adds a line being typed, 2 moves the
    // clock on by a minute, 3 drops the first message, 4 raises a dialog, and 0 is the plain
    // window. screenPairs() relies on everything else staying equal.
    const Colour side = dark ? Colour{0x2b2d31} : Colour{0xf2f3f5};
    const Colour main = dark ? Colour{0x313338} : Colour{0xffffff};
    const Colour bar = dark ? Colour{0x1e1f22} : Colour{0xe3e5e8};
    const Colour text = dark ? Colour{0xdbdee1} : Colour{0x2e3338};
    const Colour meta = dark ? Colour{0x949ba4} : Colour{0x5c5e66};
    const Colour line = dark ? Colour{0x3f4147} : Colour{0xd4d7dc};
    // Static because the items point at these boxes and the scene is drawn long after this
    // function has returned.
    static const Box bubbleLight{{0xe8f0fe}, {0xe8f0fe}, 6, 8};
    static const Box bubbleDark{{0x404249}, {0x404249}, 6, 8};
    const Box* bubble = dark ? &bubbleDark : &bubbleLight;
    Scene s{name, width, height, main, CAIRO_ANTIALIAS_GRAY, 0, {}, {}, 1};
    // The side panels have fixed widths and the messages get the rest: a width of 1280 leaves 1280
    // - 240 - 220 = 820.
    const double w = width, h = height, top = 40, left = 240, right = 220;
    Panel topBar = panel(0, 0, w, top, bar, 2, line);
    topBar.top = 10;
    {
        Row r;
        // Three items share this row, and drawRows() decides which of them count as one line. With
        // 15 px as the largest text the limit is 16 * 1.15 * 15 = 276 units at scale 1. Title and
        // channel start 240 apart, so they stay one line, while in a window 1280 wide the clock at
        // 1190 becomes a line of its own.
        r.items.push_back({16, kSans, 15, true, {{"보드게임 동호회", text}}});
        r.items.push_back({left + 16, kSans, 14, false, {{"# game-night", text}}});
        // Placed from the right side, so the clock stays in its corner at any width. For variant 2
        // this text is the only difference.
        r.items.push_back(
            {w - 90, kSans, 13, false, {{variant == 2 ? "9:42 AM" : "9:41 AM", meta}}});
        topBar.rows.push_back(r);
    }
    Panel channels = panel(0, top, left, h - top, side, 1, line);
    addLine(channels, 16, 12, meta, "TEXT CHANNELS", true, 10);
    for (const char* c : {"# general", "# game-night", "# 공지사항", "# 자유게시판", "# 온라인-3",
                          "# random", "# 스터디-모임", "# off-topic", "# 사진첩", "# help-desk",
                          "# 중고거래", "# announcements"})
        addLine(channels, 24, 14, text, c, false, 12);
    Panel members = panel(w - right, top, right, h - top, side);
    addLine(members, 16, 12, meta, "ONLINE — 8", true, 10);
    for (const char* m : {"김민수", "Sarah Lee", "박지영", "David Kim", "이서연", "Alex Park",
                          "최준호", "Emily Chen"})
        addLine(members, 20, 14, text, m, false, 14);
    Panel messages = panel(left, top, w - left - right, h - top, main, 1, line);
    std::vector<std::pair<const char*, const char*>> chat = {
        {"김민수  오전 9:30", "오늘 저녁 모임 장소는 어디인가요?"},
        {"Sarah Lee  9:31 AM", "I booked the table at the cafe near the station."},
        {"박지영  오전 9:33", "좋아요! 보드게임은 제가 세 개 가져갈게요."},
        {"David Kim  9:35 AM", "Can someone bring the expansion for Catan?"},
        {"이서연  오전 9:36", "제가 가지고 있어요. 7시까지 도착합니다."},
        {"Alex Park  9:38 AM", "Running 15 minutes late, start without me."},
        {"최준호  오전 9:39", "주차는 건물 뒤편에 가능합니다."},
        {"Emily Chen  9:40 AM", "See you all tonight!"},
        {"김민수  오전 9:40", "다들 늦지 않게 와 주세요."},
    };
    // Leaving out the first message moves all later ones up by the height of one message, as
    // scrolling does.
    std::size_t first = variant == 3 ? 1 : 0;  // scrolled by one message
    for (std::size_t i = first; i < chat.size(); ++i) {
        addLine(messages, 16, 13, meta, chat[i].first, true, 6);
        addLine(messages, 24, 15, text, chat[i].second, false, 14, bubble);
    }
    // Comes after the last message, so nothing above it moves. drawRows() stops at the first row
    // that doesn't fit, so a low window may not show it.
    if (variant == 1)
        addLine(messages, 24, 15, text, "메시지 입력 중: 곧 출발합니다", false, 8, bubble);
    // Panels are painted in this order, which is why the dialog is appended last: it has to cover
    // the messages.
    s.panels = {topBar, channels, messages, members};
    if (variant == 4) {  // a window raised over the messages
        // Size and offset are fixed, so the dialog is at (320, 160) and 420 by 170 in a window of
        // any size.
        Panel dialog = panel(left + 80, top + 120, 420, 170, Colour{0xfafafa}, 2, Colour{0x9aa0a6});
        addLine(dialog, 20, 18, kInk, "파일 업로드 Upload file", true, 14);
        addLine(dialog, 20, 14, kInk, "report-2026-q2.pdf (2.4 MB)", false, 10);
        addLine(dialog, 20, 14, kInk, "업로드하시겠습니까? Continue?", false, 10);
        s.panels.push_back(dialog);
    }
    return s;
}

// A mail client: folders, message list, reading pane.
Scene mailWorkspace(int width, int height) {
    const Colour side{0xf6f8fc}, list{0xffffff}, pane{0xffffff}, text{0x202124}, meta{0x5f6368},
        line{0xdadce0};
    // Folders take 200 units and the list 380, which leaves the reading pane 700 of a 1280 wide
    // window. The width must be above 580 for the pane to have any room.
    Scene s{"mail-panels", width, height, list, CAIRO_ANTIALIAS_GRAY, 0, {}, {}, 1};
    const double w = width, h = height;
    Panel folders = panel(0, 0, 200, h, side, 1, line);
    for (const char* f : {"받은편지함 Inbox", "별표 Starred", "보낸편지함 Sent", "임시보관함",
                          "Drafts", "스팸 Spam", "휴지통 Trash"})
        addLine(folders, 16, 14, text, f, false, 14);
    Panel items = panel(200, 0, 380, h, list, 1, line);
    for (auto [from, subject] : std::vector<std::pair<const char*, const char*>>{
             {"박지영", "3분기 예산안 검토 요청"},
             {"GitHub", "[helper] Pull request #128 merged"},
             {"Sarah Lee", "Re: Thursday demo schedule"},
             {"인사팀", "연말 정산 안내 (12월 24일까지)"},
             {"David Kim", "Slides for the design review"},
             {"김민수", "회의실 예약 변경"}}) {
        // The gap of 2 keeps a sender close to its subject, and the 14 after the subject sets the
        // entries apart.
        addLine(items, 16, 14, text, from, true, 2);
        addLine(items, 16, 13, meta, subject, false, 14);
    }
    Panel reading = panel(580, 0, w - 580, h, pane);
    reading.top = 20;
    addLine(reading, 24, 22, text, "3분기 예산안 검토 요청", true, 12);
    // The angle brackets show up as text because markup() escapes them; Pango would otherwise read
    // the address as a tag.
    addLine(reading, 24, 13, meta, "박지영 <jiyoung.park@example.com>", false, 16);
    for (const char* l : {"안녕하세요, 3분기 예산안 초안을 첨부합니다.",
                          "Please review the marketing section by Friday.",
                          "수정 사항은 공유 문서에 댓글로 남겨 주세요.",
                          "The final version goes to the board on October 2.", "감사합니다."})
        addLine(reading, 24, 15, text, l, false, 10);
    s.panels = {folders, items, reading};
    return s;
}

// Settings: a dark sidebar and a light main page with switches and buttons.
Scene settingsWorkspace(int width, int height) {
    const Colour side{0x202124}, sideText{0xe8eaed}, main{0xf8f9fa}, text{0x202124}, meta{0x5f6368};
    // Static for the same reason as the chat bubbles: the rows keep pointers to them.
    static const Box button{{0x1a73e8}, {0x1a73e8}, 6, 4};
    static const Box chip{{0xfde68a}, {0xfde68a}, 5, 10};
    Scene s{"settings-panels", width, height, main, CAIRO_ANTIALIAS_GRAY, 0, {}, {}, 1};
    Panel sidebar = panel(0, 0, 260, height, side);
    sidebar.top = 20;
    addLine(sidebar, 20, 20, sideText, "설정 Settings", true, 18);
    for (const char* i : {"일반 General", "디스플레이 Display", "알림 Notifications",
                          "개인정보 Privacy", "키보드 Keyboard", "정보 About"})
        addLine(sidebar, 24, 15, sideText, i, false, 16);
    // Starts where the sidebar ends, so the 260 here and in the sidebar's width must change
    // together.
    Panel page = panel(260, 0, width - 260, height, main);
    page.top = 24;
    addLine(page, 32, 28, text, "디스플레이 Display", true, 18);
    addLine(page, 32, 14, meta, "해상도 Resolution: 2560 x 1440 (권장)", false, 12);
    addLine(page, 32, 14, meta, "배율 Scale: 200%", false, 12);
    addLine(page, 32, 14, meta, "야간 모드 Night light: 오후 10:00 - 오전 7:00", false, 18);
    addLine(page, 32, 14, kWhite, "변경 사항 적용 Apply", true, 18, &button);
    addLine(page, 32, 13, kInk, "베타 기능 Beta", false, 12, &chip);
    s.panels = {sidebar, page};
    return s;
}

// Bubbles and buttons in strong colours.
Scene coloured(int px) {
    // These must be static too, as `add` stores their addresses in the scene that is returned.
    static const Box green{{0x16a34a}, {0x16a34a}, 8, 10};
    static const Box orange{{0xf59e0b}, {0xf59e0b}, 8, 10};
    static const Box purple{{0x7c3aed}, {0x7c3aed}, 8, 10};
    static const Box cream{{0xfef3c7}, {0xfef3c7}, 8, 10};
    // Unlike the others, this one has a border darker than its fill, so its outline can be seen.
    static const Box red{{0xdc2626}, {0xb91c1c}, 6, 4};
    Scene s{sized("bubbles", px), 0, 0, Colour{0xeef2f7}, CAIRO_ANTIALIAS_GRAY, 12, {}, {}, 1};
    auto add = [&](const char* t, Colour c, const Box* b, double x) {
        Row r;
        r.items.push_back({x, kSans, double(px), false, {{t, c}}, b});
        r.gapAfter = 10;
        s.rows.push_back(r);
    };
    // The left edges switch between 24 and 60, so the bubbles don't line up in one column.
    add("주문이 완료되었습니다 Order placed", kWhite, &green, 24);
    add("배송 준비 중 Preparing shipment", kInk, &orange, 60);
    add("New message from Sarah", kWhite, &purple, 24);
    add("내일 오전 10시에 도착 예정입니다", kInk, &cream, 60);
    add("삭제 Delete", kWhite, &red, 24);
    return s;
}

// A slide: big bold title and bullets on a coloured page.
Scene slide() {
    const Colour bg{0x1e3a8a}, fg{0xffffff}, accent{0xfbbf24};
    // The size is given, so fit() is not used, and rows that would pass the bottom are left out
    // instead of making the slide taller.
    Scene s{"slide-headings", 1280, 720, bg, CAIRO_ANTIALIAS_GRAY, 40, {}, {}, 1};
    auto add = [&](double px, bool bold, Colour c, const char* t, double gap) {
        Row r;
        r.items.push_back({60, kSans, px, bold, {{t, c}}});
        r.gapAfter = gap;
        s.rows.push_back(r);
    };
    add(72, true, fg, "2026 로드맵 Roadmap", 30);
    add(40, false, accent, "Release checklist", 24);
    add(32, false, fg, "1분기: 베타 출시 Beta launch", 16);
    add(32, false, fg, "2분기: 검색 기능 Search", 16);
    add(32, true, fg, "3분기: 모바일 앱 Mobile", 16);
    return s;
}

// Takes the scene by value, so the caller's own stays as it was. Only the scale changes: positions
// and text sizes stay in scene units and writeScene() multiplies them, so 1920 by 1080 at scale 2
// becomes a picture of 3840 by 2160. The suffix keeps the two versions from being written to the
// same file.
Scene scaled(Scene s, double scale, const char* suffix) {
    s.name += suffix;
    s.scale = scale;
    return s;
}

}  // namespace

// Names must differ within the list, because writeScene() names its files after them and a second
// scene of the same name would overwrite the first.
std::vector<Scene> corpusScenes() {
    std::vector<Scene> all;
    // The sizes up to 24 use the long sentences of textFor(), those from 32 the short headings.
    for (int px : {9, 10, 11, 12, 14, 16, 20, 24, 32, 40, 48, 64, 80, 100, 120})
        all.push_back(lines(sized("size", px), px, false, kWhite, kInk, textFor(px)));
    for (int px : {14, 24, 40, 64, 100})
        all.push_back(lines(sized("bold", px), px, true, kWhite, Colour{0x000000}, textFor(px)));
    for (int px : {11, 16, 32, 64, 96})
        all.push_back(
            lines(sized("dark", px), px, false, Colour{0x1e1e1e}, Colour{0xe6e6e6}, textFor(px)));
    for (int px : {14, 22}) all.push_back(coloured(px));
    all.push_back(slide());
    for (Scene& f : fixtureScenes())
        if (f.rows.size() >= 4) {
            // Only the scene's own rows are counted above, so a scene made of panels alone would
            // be passed over. Both calls copy `f`, which leaves it unchanged for the second.
            all.push_back(f);
            all.push_back(scaled(f, 2, "-2x"));
        }
    all.push_back(chatWorkspace("chat-panels", 1280, 800, false, 0));
    all.push_back(chatWorkspace("chat-panels-dark", 1280, 800, true, 0));
    all.push_back(mailWorkspace(1280, 800));
    all.push_back(settingsWorkspace(1100, 640));
    all.push_back(chatWorkspace("chat-panels-1080p", 1920, 1080, true, 0));
    // Shares its base name with the light 1280 by 800 window; the suffix makes it
    // "chat-panels-4k".
    all.push_back(scaled(chatWorkspace("chat-panels", 1920, 1080, true, 0), 2, "-4k"));
    return all;
}

std::vector<Scene> fullScreens(int width, int height) {
    std::vector<Scene> all = {chatWorkspace("chat-dark", width, height, true, 0),
                              chatWorkspace("chat-light", width, height, false, 0),
                              mailWorkspace(width, height), settingsWorkspace(width, height)};
    // Enough for two ints of any value: at most 11 characters each, the dash, the x and the
    // closing zero make 25.
    char size[32];
    std::snprintf(size, sizeof size, "-%dx%d", width, height);
    // Adds the size to each name, as in "chat-dark-1920x1080", so lists made for several sizes can
    // be written to one directory.
    for (Scene& s : all) s.name += size;
    return all;
}

// In each pair the first screen is the plain dark window and the second differs in one respect, so
// a reread can be judged by that change alone. "same" is the control: its two screens differ only
// in name.
std::vector<std::pair<Scene, Scene>> screenPairs(int width, int height) {
    auto pair = [&](const char* name, bool darkA, int variantA, bool darkB, int variantB) {
        Scene a = chatWorkspace(std::string(name) + "-a", width, height, darkA, variantA);
        Scene b = chatWorkspace(std::string(name) + "-b", width, height, darkB, variantB);
        return std::pair{a, b};
    };
    return {pair("typed", true, 0, true, 1),    pair("clock", true, 0, true, 2),
            pair("scrolled", true, 0, true, 3), pair("raised", true, 0, true, 4),
            pair("theme", true, 0, false, 0),   pair("same", true, 0, true, 0)};
}

}  // namespace render
