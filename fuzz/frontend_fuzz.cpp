// Arbitrary bytes as co-process input: line reading, UTF-8 repair, request
// parsing and dispatch, with every reply serialised as the loop would. The
// process runs without a display or buses, so commands fail fast and
// deterministically; paths that commands would write are confined to a
// scratch directory, so fuzzed requests cannot touch files elsewhere.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "frontend/coprocess.h"
#include "frontend/dispatch.h"
#include "frontend/lines.h"

namespace {

std::string scratch;

std::string confine(const std::string& path) {
    std::string name = path;
    for (char& c : name)
        if (c == '/') c = '_';
    if (name.size() > 64) name.resize(64);
    return scratch + "/f" + name;
}

helper::Arguments confineAll(helper::Arguments paths) {
    for (auto& p : paths) p = confine(p);
    return paths;
}

helper::Handlers confinedHandlers() {
    const helper::Handlers& real = helper::commandHandlers();
    helper::Handlers h = real;
    h.shot = [&real](const std::string& mode, std::int64_t wid, const std::string& base,
                     const helper::Arguments& hide) { return real.shot(mode, wid, confine(base), hide); };
    h.pack = [&real](const std::string& out, const helper::Arguments& images) {
        return real.pack(confine(out), confineAll(images));
    };
    h.unpack = [&real](const std::string& mov, std::int64_t index, const std::string& out) {
        return real.unpack(confine(mov), index, confine(out));
    };
    h.icon = [&real](const std::string& bundle, const std::string& path) {
        return real.icon(bundle, confine(path));
    };
    h.ocr = [&real](const helper::Arguments& images) { return real.ocr(confineAll(images)); };
    return h;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("XDG_RUNTIME_DIR");
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent", 1);
    char dir[] = "/tmp/helper-fuzz.XXXXXX";
    scratch = mkdtemp(dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const helper::Handlers handlers = confinedHandlers();
    std::FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "r");
    if (!in) return 0;
    int lines = 0;
    while (auto line = helper::readLine(in)) {
        if (++lines > 16) break;  // keep one input's work bounded
        std::string reply = helper::run(helper::parseRequest(*line), handlers);
        std::string text = helper::replyLine(reply);
        // Every reply line must be one JSON object holding the reply as text.
        auto parsed = nlohmann::json::parse(text, nullptr, false);
        if (!parsed.is_object() || parsed.size() != 1 || !parsed["out"].is_string() ||
            parsed["out"].get<std::string>() != reply || text.find('\n') != std::string::npos)
            std::abort();
    }
    std::fclose(in);
    return 0;
}
