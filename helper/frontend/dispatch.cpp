// The command table: keyword, argument positions and handler, in the order
// keywords are compared.
#include "frontend/dispatch.h"

#include <string_view>

#include "archive/pack.h"
#include "archive/unpack.h"
#include "calendar/calendar.h"
#include "calendar/icon.h"
#include "capture/shot.h"
#include "foreground/frontmost.h"
#include "frontend/numbers.h"
#include "frontend/status.h"
#include "platform/wait/stall_watch.h"
#include "text/ax_text.h"
#include "text/ocr.h"

namespace helper {
namespace {

// Positional access with the table's defaults.
struct Positions {
    const Arguments& args;

    std::string text(size_t n) const { return n < args.size() ? args[n] : std::string(); }
    std::int64_t integer(size_t n) const { return n < args.size() ? readInteger(args[n]) : 0; }
    Arguments rest(size_t n) const {
        return n < args.size() ? Arguments(args.begin() + static_cast<std::ptrdiff_t>(n), args.end())
                               : Arguments();
    }
};

struct Command {
    std::string_view keyword;
    std::string (*call)(const Handlers&, const Positions&);
};

constexpr Command kCommands[] = {
    {"reqscreen", [](const Handlers& h, const Positions&) { return h.reqscreen(); }},
    {"reqax", [](const Handlers& h, const Positions&) { return h.reqax(); }},
    {"perm", [](const Handlers& h, const Positions&) { return h.perm(); }},
    {"frontmost", [](const Handlers& h, const Positions&) { return h.frontmost(); }},
    {"ax", [](const Handlers& h, const Positions&) { return h.axText(); }},
    {"ocr", [](const Handlers& h, const Positions& p) { return h.ocr(p.rest(1)); }},
    {"shot",
     [](const Handlers& h, const Positions& p) {
         return h.shot(p.text(1), p.integer(2), p.text(3), p.rest(4));
     }},
    {"pack", [](const Handlers& h, const Positions& p) { return h.pack(p.text(1), p.rest(2)); }},
    {"unpack",
     [](const Handlers& h, const Positions& p) {
         return h.unpack(p.text(1), p.integer(2), p.text(3));
     }},
    // The icon command's own result is dropped: the caller learns of success
    // only from the file.
    {"icon",
     [](const Handlers& h, const Positions& p) {
         h.icon(p.text(1), p.text(2));
         return std::string();
     }},
    {"calendar", [](const Handlers& h, const Positions& p) { return h.calendar(p.text(1)); }},
    {"idle", [](const Handlers& h, const Positions&) { return h.idle(); }},
};

}  // namespace

const Handlers& commandHandlers() {
    static const Handlers handlers{
        .reqscreen = reqscreen,
        .reqax = reqax,
        .perm = perm,
        .frontmost = frontmost,
        .axText = axText,
        .ocr = ocr,
        .shot = shot,
        .pack = pack,
        .unpack = unpack,
        .icon = icon,
        .calendar = calendar,
        .idle = idle,
    };
    return handlers;
}

std::string run(const Arguments& args) { return run(args, commandHandlers()); }

std::string run(const Arguments& args, const Handlers& handlers) {
    // A peer that stops answering while the command waits on it has its
    // connection cut, so the command still replies.
    platform::CommandWatch watch;
    std::string_view keyword = args.empty() ? std::string_view() : std::string_view(args[0]);
    for (const Command& command : kCommands)
        if (command.keyword == keyword) return command.call(handlers, Positions{args});
    return "";
}

}  // namespace helper
