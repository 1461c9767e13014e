// Process entry: sets the process-wide values, then runs one command or the
// co-process loop.
#include "frontend/entry.h"

#include <glib.h>
#include <malloc.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "foreground/browsers.h"
#include "foreground/focus.h"
#include "frontend/coprocess.h"
#include "frontend/dispatch.h"

namespace helper {

const char kUsage[] =
    "usage: helper frontmost | ax | ocr <img...> | shot <mode> <wid> <base> [hide\u2026] | "
    "pack <out.mov> <img\u2026> | unpack <mov> <i> <out.jpg> | calendar <YYYY-MM-DD> | --helper";

const char kVersion[] = HELPER_VERSION;

namespace {

// Standard error carries only the program's own diagnostic lines, so the
// libraries' log output (GLib, GTK, D-Bus) is dropped in every mode.
void silenceGLib() {
    g_log_set_writer_func(
        [](GLogLevelFlags, const GLogField*, gsize, gpointer) { return G_LOG_WRITER_HANDLED; },
        nullptr, nullptr);
    g_log_set_default_handler([](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
}

}  // namespace

int entry(int argc, char** argv) {
    initBrowserSets();
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);

    // A vanished X server or reader must turn into failed writes, not a
    // signal: the co-process keeps answering until its input ends.
    std::signal(SIGPIPE, SIG_IGN);
    silenceGLib();

    if (args.empty()) {
        std::printf("%s\n", kUsage);
        return 2;
    }
    // What a client checks before it drives the program; the number is the
    // build's, the same as the package's.
    if (args[0] == "--version") {
        std::printf("helper %s\n", kVersion);
        return 0;
    }
    if (args[0] == "--helper") {
        // Encoders and recognisers start threads of their own; without a
        // bound every new thread may get a malloc arena of its own, and a
        // long-lived process's memory creeps up with each.
        mallopt(M_ARENA_MAX, 4);
        // Pictures, encoder frames and decoder pools come and go by the
        // megabyte. Left to the allocator's default, which raises its
        // mapping threshold after the first such buffer is freed, they end
        // up inside the heap, and what later commands leave between them
        // keeps resident memory 10-20 MB higher from one pack to the next.
        // Above a fixed 256 KiB every buffer gets a mapping of its own that
        // goes back to the system the moment it is freed.
        mallopt(M_MMAP_THRESHOLD, 256 * 1024);
        enableFocusTracking();
        coprocessLoop(stdin, stdout, commandHandlers());
        return 0;
    }
    std::string reply = run(args);
    reply.push_back('\n');
    std::fwrite(reply.data(), 1, reply.size(), stdout);
    return 0;
}

}  // namespace helper
