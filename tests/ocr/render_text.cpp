// render_text: draws screenshot-like pictures of text with known content, the
// way desktop applications paint them (antialiased, small, light and dark
// themes, coloured spans, boxes around fields and bubbles), for the text
// recognition quality test and benchmark.
//
//   render_text OUTDIR [WIDTHxHEIGHT]
//
// writes OUTDIR/NAME.png and OUTDIR/NAME.txt for every scene; the text file
// holds the visible lines top to bottom, one per line. With a size, every
// scene is drawn at that size instead of its own, its rows repeated until the
// picture is full (benchmark screens).
//
//   render_text --corpus OUTDIR                 the benchmark corpus
//   render_text --screens OUTDIR WIDTHxHEIGHT   whole screens with panels
//   render_text --pairs OUTDIR WIDTHxHEIGHT     screens one second apart
//                                               (NAME-a, NAME-b; no text)
#include <cstdio>
#include <string>
#include <vector>

#include "render_scene.h"

namespace {

using namespace render;

// --- scenes -----------------------------------------------------------------

Scene editorDark() {
    // One colour per kind of token. Each coloured stretch of a code line becomes its own run, so a
    // line changes colour in the middle without a new x position.
    const Colour plainC{0xd4d4d4}, keyword{0x569cd6}, string{0xce9178}, comment{0x6a9955},
        type{0x4ec9b0}, number{0x858585};
    using R = std::vector<Run>;
    // One inner vector per source line, holding its runs from left to right. The spaces that
    // separate or indent tokens are part of the strings, since runs of an item follow each other
    // directly. An empty vector stands for a blank source line.
    std::vector<R> code = {
        {{"#include ", keyword}, {"<string>", string}},
        {{"#include ", keyword}, {"\"capture/frames.h\"", string}},
        {},
        {{"// 화면 캡처 결과를 저장하는 함수", comment}},
        {{"bool ", keyword},
         {"saveFrame(", plainC},
         {"const ", keyword},
         {"Frame", type},
         {"& frame, int quality) {", plainC}},
        {{"    if ", keyword}, {"(frame.width <= 0) return false;", plainC}},
        {{"    // 품질 값은 0에서 100 사이", comment}},
        {{"    std::string path = makePath(", plainC},
         {"\"shots\"", string},
         {", frame.id);", plainC}},
        {{"    auto result = encoder.write(path, quality * 0.72);", plainC}},
        {{"    log(", plainC}, {"\"저장 완료: \"", string}, {" + path);", plainC}},
        {{"    return ", keyword}, {"result.ok;", plainC}},
        {{"}", plainC}},
        {},
        {{"int ", keyword},
         {"countWords(", plainC},
         {"const ", keyword},
         {"std::string& text) {", plainC}},
        {{"    int count = 0;", plainC}},
        {{"    for ", keyword}, {"(char c : text) count += (c == ' ');", plainC}},
        {{"    return ", keyword}, {"count + 1;  ", plainC}, {"// 마지막 단어", comment}},
        {{"}", plainC}},
    };
    // The last initializer is the empty row list. Panels and scale keep their defaults, so the
    // scene is drawn at one device pixel per point with nothing beside its rows.
    Scene s{"editor-dark-13", 1000, 460, {0x1e1e1e}, CAIRO_ANTIALIAS_GRAY, 10, {}};
    for (std::size_t i = 0; i < code.size(); ++i) {
        Row row;
        // The number and the code are separate items at fixed positions, so the code starts at 60
        // whether the number has one digit or two.
        row.items.push_back({12, kMono, 13, false, {{std::to_string(i + 1), number}}});
        // A blank source line adds no second item but still gets its row. The third row therefore
        // shows just "3", and the numbering stays in step with the code.
        if (!code[i].empty()) row.items.push_back({60, kMono, 13, false, code[i]});
        row.gapAfter = 5;
        s.rows.push_back(row);
    }
    return s;
}

// Builds the same conversation in either theme. `dark` changes the colours, font size, picture
// height, antialiasing and scene name, while the messages stay the same.
Scene chat(bool dark) {
    // The boxes are static because items keep a plain pointer to them and the scene is returned by
    // value. A local box would be gone by the time the scene is drawn.
    static const Box mine{{0x3b82f6}, {0x3b82f6}, 8, 10};
    static const Box theirsLight{{0xefefef}, {0xefefef}, 8, 10};
    static const Box theirsDark{{0x2b2d31}, {0x2b2d31}, 8, 10};
    const Colour text = dark ? Colour{0xdbdee1} : Colour{0x1f1f1f};
    const Colour meta = dark ? Colour{0x949ba4} : Colour{0x767676};
    const Box* theirs = dark ? &theirsDark : &theirsLight;
    double px = dark ? 13 : 14;
    // `me` selects the bubble and, in the light theme, the text colour. It does not move the
    // message: both sides of the conversation start at the same x.
    struct Message {
        const char* who;
        const char* time;
        std::vector<const char*> lines;
        bool me;
    };
    std::vector<Message> messages = {
        {"김민수",
         "오전 9:41",
         {"오늘 회의 몇 시에 시작해요?", "자료는 공유 폴더에 올려 두었어요."},
         false},
        {"나", "오전 9:42", {"10시 30분이요. Zoom link is in the calendar."}, true},
        {"Sarah Lee",
         "오전 9:45",
         {"Can we move the demo to Thursday?", "The build is still failing on CI."},
         false},
        {"박지영",
         "오전 9:47",
         {"네, 목요일 오후 2시 괜찮습니다.", "테스트 결과는 내일 정리해서 보낼게요."},
         false},
        {"나", "오전 9:50", {"좋아요. 그럼 목요일에 봬요!"}, true},
    };
    // The light variant is the one fixture scene with subpixel antialiasing, so its glyph edges
    // carry colour fringes; the others use grey levels.
    Scene s{dark ? "chat-dark-13" : "chat-light-14",
            760,
            dark ? 520 : 560,
            dark ? Colour{0x313338} : Colour{0xffffff},
            dark ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_SUBPIXEL,
            12,
            {}};
    for (const Message& m : messages) {
        Row head;
        head.items.push_back({20, kSans, px, true, {{m.who, text}}});
        // The negative x places the time 12 pixels after the end of the name, whose width depends
        // on the font and the text. It is set 2 pixels smaller than the name, so 12 in the light
        // theme and 11 in the dark one.
        head.items.push_back({-12, kSans, px - 2, false, {{m.time, meta}}});
        head.gapAfter = 4;
        s.rows.push_back(head);
        for (const char* line : m.lines) {
            // Each line is a row with a box of its own, so a message of two lines shows as two
            // bubbles, 3 apart, rather than one tall bubble.
            Row body;
            // White text is used just for own messages in the light theme, where the usual
            // near-black would be hard to read on blue. The dark theme's text colour is already
            // pale and stays as it is on the same blue box.
            bool blue = m.me && !dark;
            body.items.push_back({32,
                                  kSans,
                                  px,
                                  false,
                                  {{line, blue ? Colour{0xffffff} : text}},
                                  m.me ? &mine : theirs});
            body.gapAfter = 3;
            s.rows.push_back(body);
        }
        // Widens the gap after the last row of the message, replacing the 3 set in the loop. A
        // message of two lines ends up with gaps of 4, 3 and 12. The header row was pushed first,
        // so back() is valid even for a message without lines.
        s.rows.back().gapAfter = 12;
    }
    return s;
}

Scene documentLight() {
    const Colour ink{0x202124}, heading{0x0b3d91};
    Scene s{"document-light-16", 900, 620, {0xfbfbf8}, CAIRO_ANTIALIAS_GRAY, 20, {}};
    // Appends a row holding a single item at the left margin of 40. The calls below run in reading
    // order, and `gap` shapes the page: 6 between body lines, 12 before the next section heading.
    auto add = [&](const char* font, double px, bool bold, Colour c, const char* text, double gap) {
        Row r;
        r.items.push_back({40, font, px, bold, {{text, c}}});
        r.gapAfter = gap;
        s.rows.push_back(r);
    };
    add(kSans, 24, true, heading, "2026년 상반기 프로젝트 보고서", 14);
    add(kSans, 18, true, ink, "1. 개요", 8);
    add(kSerif, 16, false, ink, "이 문서는 화면 기록 도구의 개발 진행 상황을 정리한 것이다.", 6);
    add(kSerif, 16, false, ink, "사용자는 하루 동안 본 내용을 검색하고 다시 확인할 수 있다.", 6);
    add(kSerif, 16, false, ink, "주요 기능은 캡처, 문자 인식, 일정 연동의 세 가지로 나뉜다.", 12);
    add(kSans, 18, true, ink, "2. Results", 8);
    add(kSerif, 16, false, ink, "Recognition accuracy improved from 82% to 96% in March.", 6);
    add(kSerif, 16, false, ink, "평균 처리 시간은 화면 한 장당 0.8초로 줄어들었다.", 6);
    add(kSerif, 16, false, ink, "남은 과제는 작은 글씨와 어두운 배경에서의 인식률이다.", 12);
    add(kSans, 18, true, ink, "3. 다음 단계", 8);
    add(kSerif, 16, false, ink, "7월까지 베타 버전을 배포하고 사용자 의견을 모은다.", 6);
    add(kSerif, 16, false, ink, "The final release is planned for September 2026.", 6);
    return s;
}

Scene formLight() {
    // Static for the same reason as the chat bubbles: the items of the returned scene point at
    // these boxes.
    static const Box field{{0xffffff}, {0x8a8a8a}, 5, 2};
    static const Box primary{{0x1a73e8}, {0x1a73e8}, 6, 4};
    static const Box secondary{{0xe8eaed}, {0xc4c7c5}, 6, 4};
    const Colour label{0x3c4043}, value{0x202124}, white{0xffffff};
    Scene s{"form-light-12", 700, 400, {0xf1f3f4}, CAIRO_ANTIALIAS_GRAY, 16, {}};
    auto title = [&](const char* text) {
        Row r;
        r.items.push_back({24, kSans, 16, true, {{text, value}}});
        r.gapAfter = 14;
        s.rows.push_back(r);
    };
    // Label and value share a row but have absolute positions, so the field borders line up at 190
    // however long the label is. Only the value gets a box.
    auto pair = [&](const char* l, const char* v) {
        Row r;
        r.items.push_back({24, kSans, 12, false, {{l, label}}});
        r.items.push_back({190, kSans, 12, false, {{v, value}}, &field});
        r.gapAfter = 10;
        s.rows.push_back(r);
    };
    title("계정 설정 Account settings");
    pair("이름", "홍길동");
    pair("이메일 주소", "gildong.hong@example.com");
    pair("전화번호", "010-1234-5678");
    pair("부서", "Platform Engineering");
    pair("언어", "한국어 (Korean)");
    pair("Time zone", "Asia/Seoul (UTC+09:00)");
    // Both buttons belong to one row and so form one visible line. This is the last row, and its
    // gap stays at the default of 0.
    Row buttons;
    buttons.items.push_back({430, kSans, 12, false, {{"취소", label}}, &secondary});
    buttons.items.push_back({500, kSans, 12, true, {{"변경 사항 저장", white}}, &primary});
    s.rows.push_back(buttons);
    return s;
}

Scene terminalDark() {
    const Colour green{0x8ae234}, blue{0x729fcf}, grey{0xd3d7cf}, yellow{0xfce94f};
    Scene s{"terminal-dark-11", 820, 330, {0x0c0c0c}, CAIRO_ANTIALIAS_GRAY, 8, {}};
    // Puts all the runs in one item, so they join without gaps into one line. The four runs of the
    // first call read "dev@build-07:~/src/helper$ git log --oneline -4".
    auto add = [&](std::vector<Run> runs) {
        Row r;
        r.items.push_back({8, kMono, 11, false, runs});
        r.gapAfter = 3;
        s.rows.push_back(r);
    };
    add({{"dev@build-07", green},
         {":", grey},
         {"~/src/helper", blue},
         {"$ git log --oneline -4", grey}});
    add({{"3f9c2a1", yellow}, {" Keep the engine loaded between calls", grey}});
    add({{"b71e044", yellow}, {" Invert dark regions before recognition", grey}});
    add({{"9a0d5e3", yellow}, {" Add the corpus of rendered screens", grey}});
    add({{"41c8b7f", yellow}, {" First version of the text command", grey}});
    add({{"dev@build-07", green}, {":", grey}, {"~/src/helper", blue}, {"$ ls -l build", grey}});
    add({{"total 2816", grey}});
    add({{"-rwxr-xr-x 1 dev dev 2797568 Mar 14 09:12 helper", grey}});
    add({{"-rw-r--r-- 1 dev dev   12044 Mar 14 09:12 build.ninja", grey}});
    add({{"drwxr-xr-x 4 dev dev    4096 Mar 14 09:10 tests", grey}});
    add({{"dev@build-07", green},
         {":", grey},
         {"~/src/helper", blue},
         {"$ ./helper ocr shot.jpg", grey}});
    add({{"Recognised 42 lines in 0.61 s", grey}});
    return s;
}

// Small pictures with a few known lines for the tests of how replies are
// joined; `lines` empty gives a blank picture.
Scene plainLines(const char* name, std::vector<const char*> lines) {
    // The height grows with the number of lines: 40 for the blank picture, 74 for one line, 108
    // for two. The cast is needed because braces reject the narrowing from size_t to int.
    Scene s{name, 320, 40 + 34 * int(lines.size()), {0xffffff}, CAIRO_ANTIALIAS_GRAY, 16, {}};
    for (const char* line : lines) {
        Row r;
        r.items.push_back({20, kSans, 20, false, {{line, {0x000000}}}});
        r.gapAfter = 6;
        s.rows.push_back(r);
    }
    return s;
}

}  // namespace

namespace render {
// The scenes drawn when no mode option is given. The last four have fewer than four rows, which
// main relies on to leave them out of a run with a size.
std::vector<Scene> fixtureScenes() {
    return {editorDark(),
            chat(false),
            chat(true),
            documentLight(),
            formLight(),
            terminalDark(),
            plainLines("hello-world", {"Hello", "World"}),
            plainLines("goodbye", {"Goodbye"}),
            plainLines("blank", {}),
            plainLines("korean", {"안녕하세요 반갑습니다"})};
}
}  // namespace render

namespace {

// Writes the scenes in order and stops at the first failure, leaving the pictures already written
// in place. The result is used directly as the exit status. Rows are not repeated here, as these
// scenes are drawn with the content they come with.
int writeAll(const std::vector<Scene>& scenes, const char* dir, bool text = true) {
    for (const Scene& scene : scenes)
        if (!writeScene(scene, dir, false, text)) {
            std::fprintf(stderr, "render_text: cannot write %s\n", scene.name.c_str());
            return 1;
        }
    return 0;
}

}  // namespace

// Exit status is 0 on success, 1 when a scene cannot be written and 2 for bad arguments.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(
            stderr,
            "usage: render_text OUTDIR [WIDTHxHEIGHT] | --corpus OUTDIR | --screens OUTDIR "
            "WIDTHxHEIGHT | --pairs OUTDIR WIDTHxHEIGHT\n");
        return 2;
    }
    const std::string mode = argv[1];
    if (mode == "--corpus" && argc == 3) return writeAll(corpusScenes(), argv[2]);
    int w = 0, h = 0;
    // sscanf returns the number of values it stored, so 2 means both were read: "1920x1080" gives
    // w = 1920 and h = 1080, while "1920" alone gives 1 and does not match.
    if (mode == "--screens" && argc == 4 && std::sscanf(argv[3], "%dx%d", &w, &h) == 2)
        return writeAll(fullScreens(w, h), argv[2]);
    if (mode == "--pairs" && argc == 4) {
        if (std::sscanf(argv[3], "%dx%d", &w, &h) != 2) return 2;
        std::vector<Scene> all;
        // Flattens the pairs into one list, each first screen directly followed by its second.
        // Their names keep them apart in the output directory.
        for (auto& [a, b] : screenPairs(w, h)) all.push_back(a), all.push_back(b);
        return writeAll(all, argv[2], false);
    }
    // A width of 0 means that no size was given; the loop below tests it to choose between the two
    // ways of drawing.
    int width = 0, height = 0;
    if (argc > 2 && std::sscanf(argv[2], "%dx%d", &width, &height) != 2) {
        std::fprintf(stderr, "render_text: bad size %s\n", argv[2]);
        return 2;
    }
    // Taken by value because the size may be overwritten before drawing.
    for (Scene scene : fixtureScenes()) {
        // With a size, the small pictures are skipped: "hello-world" has two rows and is left out,
        // while the editor scene has 18 and is drawn.
        if (width > 0 && scene.rows.size() < 4) continue;
        if (width > 0) {
            scene.width = width;
            scene.height = height;
        }
        // Rows are repeated just when a size was given, to fill the larger picture. Otherwise each
        // scene keeps its own size and shows its rows once.
        if (!writeScene(scene, argv[1], width > 0)) {
            std::fprintf(stderr, "render_text: cannot write %s\n", scene.name.c_str());
            return 1;
        }
    }
    return 0;
}
