// Arbitrary get_tree replies through the sway tree reader and every rule
// over its result: none may crash, throw or loop, whatever the types and
// values of the members.
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string_view>

#include "platform/wlroots/sway_tree.h"

using namespace helper::wlroots;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    nlohmann::json reply = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    // The IPC reader hands on objects only.
    if (!reply.is_object()) return 0;
    Tree tree = parseTree(reply);
    auto oddOnes = [](const Window& w) { return w.conId % 2 != 0; };
    (void)mainOutput(tree);
    for (const Output& output : tree.outputs) {
        (void)outputNumber(output);
        (void)displayRefusal(tree, output, oddOnes);
    }
    for (const Window& window : tree.windows) {
        auto crop = windowCrop(tree, windowNumber(window));
        if (const Crop* c = std::get_if<Crop>(&crop)) {
            if (!c->output || c->area.width <= 0 || c->area.height <= 0) std::abort();
        }
    }
    // The same bytes as an event list.
    if (reply.contains("events") && reply["events"].is_array()) {
        std::vector<nlohmann::json> events(reply["events"].begin(), reply["events"].end());
        (void)disturbed(events, oddOnes);
    }
    (void)disturbed({reply}, oddOnes);
    return 0;
}
