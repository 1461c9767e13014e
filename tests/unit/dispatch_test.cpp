// The command table: keywords, argument positions and defaults.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "frontend/dispatch.h"
#include "frontend/status.h"

using helper::Arguments;
using helper::Handlers;
using helper::run;

namespace {

// Handlers that answer with what they were called with, as JSON.
Handlers recorders() {
    // Sends back the keyword and the arguments as text, so comparing one string shows both which
    // handler run chose and what it passed. The nested braces build an object with a single
    // member, and empty braces for args become null, as in {"perm":null}.
    auto reply = [](const char* name, nlohmann::json args) {
        return nlohmann::json{{name, args}}.dump();
    };
    Handlers h;
    // Capturing by value gives the handler its own copy of reply, which as a local is gone once
    // recorders returns.
    h.reqscreen = [=] { return reply("reqscreen", {}); };
    h.reqax = [=] { return reply("reqax", {}); };
    h.perm = [=] { return reply("perm", {}); };
    h.frontmost = [=] { return reply("frontmost", {}); };
    h.axText = [=] { return reply("ax", {}); };
    // The extra braces wrap the whole image list as one argument, so three images give
    // [["a","b","c"]] and none give [[]].
    h.ocr = [=](const Arguments& images) { return reply("ocr", {images}); };
    h.shot = [=](const std::string& mode, std::int64_t wid, const std::string& base,
                 const Arguments& hide) { return reply("shot", {mode, wid, base, hide}); };
    h.pack = [=](const std::string& out, const Arguments& images) {
        return reply("pack", {out, images});
    };
    h.unpack = [=](const std::string& mov, std::int64_t index, const std::string& out) {
        return reply("unpack", {mov, index, out});
    };
    // Answers like the others, so the empty string expected below shows that run drops what this
    // handler returns.
    h.icon = [=](const std::string& bundle, const std::string& path) {
        return reply("icon", {bundle, path});
    };
    h.calendar = [=](const std::string& day) { return reply("calendar", {day}); };
    h.idle = [=] { return reply("idle", {}); };
    return h;
}

}  // namespace

TEST(Dispatch, PassesArgumentsFromTheirPositionsWithDefaults) {
    Handlers h = recorders();
    // Missing text arrives as an empty string, a missing number as 0 and a missing list as []. A
    // number that does not read also becomes 0: x1 does, and so does 9223372036854775808, one more
    // than a signed 64-bit value can hold. Surplus arguments are ignored unless the handler takes
    // a list.
    struct Case {
        Arguments args;
        const char* reply;
    } cases[] = {
        {{"perm"}, R"({"perm":null})"},
        {{"perm", "extra", "more"}, R"({"perm":null})"},
        {{"reqscreen"}, R"({"reqscreen":null})"},
        {{"reqax", "ignored"}, R"({"reqax":null})"},
        {{"frontmost"}, R"({"frontmost":null})"},
        {{"ax", "x"}, R"({"ax":null})"},
        {{"idle"}, R"({"idle":null})"},
        {{"shot"}, R"({"shot":["",0,"",[]]})"},
        {{"shot", "all", "x1", "/tmp/b"}, R"({"shot":["all",0,"/tmp/b",[]]})"},
        {{"shot", "window", "+5", "b", "=a", "~b"}, R"({"shot":["window",5,"b",["=a","~b"]]})"},
        {{"shot", "w", "-3"}, R"({"shot":["w",-3,"",[]]})"},
        {{"shot", "w", "9223372036854775808"}, R"({"shot":["w",0,"",[]]})"},
        {{"unpack", "m.mov", "7", "o.jpg", "ignored"}, R"({"unpack":["m.mov",7,"o.jpg"]})"},
        {{"unpack", "m.mov"}, R"({"unpack":["m.mov",0,""]})"},
        {{"pack", "o.mov"}, R"({"pack":["o.mov",[]]})"},
        {{"pack", "o.mov", "a", "b"}, R"({"pack":["o.mov",["a","b"]]})"},
        {{"ocr"}, R"({"ocr":[[]]})"},
        {{"ocr", "a", "b", "c"}, R"({"ocr":[["a","b","c"]]})"},
        {{"calendar"}, R"({"calendar":[""]})"},
        {{"calendar", "2024-06-01"}, R"({"calendar":["2024-06-01"]})"},
        // icon's own reply is dropped: always the empty reply.
        {{"icon", "org.gnome.Nautilus", "/tmp/i.png"}, ""},
        {{"icon"}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.args, h), c.reply) << nlohmann::json(c.args);
}

TEST(Dispatch, AnythingButAnExactKeywordGetsTheEmptyReply) {
    Handlers h = recorders();
    // Keywords are compared whole and with case, so neither PERM nor a trailing space is forgiven.
    // A list without a first element must get the same answer.
    for (const Arguments& args : {Arguments{}, Arguments{""}, Arguments{"PERM"}, Arguments{"perm "},
                                  Arguments{" perm"}, Arguments{"Frontmost"}, Arguments{"--helper"},
                                  Arguments{"help"}})
        EXPECT_EQ(run(args, h), "") << nlohmann::json(args);
}

TEST(Dispatch, IconAlwaysRepliesEmptyThroughTheRealTable) {
    // No table is passed here, so run uses its own handlers.
    EXPECT_EQ(run({"icon", "no.such.app", "/nonexistent/dir/i.png"}), "");
}

TEST(PermissionReply, MapsStatusesToNullTrueFalse) {
    using namespace helper::platform;
    helper::PermissionState s;
    s.screen = true;
    s.ax = false;
    // Not determined is the one status here that becomes null: the question is still open, which
    // differs from a refusal.
    s.calendar = kNotDetermined;
    s.mic = kAuthorized;
    s.speech = kDenied;
    EXPECT_EQ(helper::permissionReply(s),
              R"({"screen":true,"ax":false,"calendar":null,"mic":true,"speech":false})");
    // A calendar limited to adding events counts as no access.
    s.calendar = kWriteOnly;
    s.mic = kRestricted;
    // The cast makes a status other than those used above; it must read as no access rather than
    // as undecided.
    s.speech = static_cast<Authorization>(9);
    EXPECT_EQ(helper::permissionReply(s),
              R"({"screen":true,"ax":false,"calendar":false,"mic":false,"speech":false})");
}
