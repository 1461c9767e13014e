// run: one argument list in, one reply string out.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace helper {

using Arguments = std::vector<std::string>;

// The functions the command table calls. The defaults are the real
// commands; tests put recorders in their place to see what each receives.
struct Handlers {
    std::function<std::string()> reqscreen;
    std::function<std::string()> reqax;
    std::function<std::string()> perm;
    std::function<std::string()> frontmost;
    std::function<std::string()> axText;
    std::function<std::string(const Arguments& images)> ocr;
    std::function<std::string(const std::string& mode, std::int64_t wid, const std::string& base,
                              const Arguments& hide)>
        shot;
    std::function<std::string(const std::string& out, const Arguments& images)> pack;
    std::function<std::string(const std::string& mov, std::int64_t index, const std::string& out)>
        unpack;
    std::function<std::string(const std::string& bundle, const std::string& path)> icon;
    std::function<std::string(const std::string& day)> calendar;
    std::function<std::string()> idle;
};

// The program's real command functions.
const Handlers& commandHandlers();

// Dispatches `args` by its first element to the matching command with its
// arguments taken from fixed positions (missing text "", missing integer 0,
// missing list empty). No keyword, or the empty list: the empty reply.
std::string run(const Arguments& args);
std::string run(const Arguments& args, const Handlers& handlers);

}  // namespace helper
