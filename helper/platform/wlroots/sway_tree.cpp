// Reading sway's get_tree reply, and the rules over it.
#include "platform/wlroots/sway_tree.h"

#include <algorithm>

namespace helper::wlroots {
namespace {

using nlohmann::json;

std::string text(const json& node, const char* key) {
    auto it = node.find(key);
    return it != node.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool flag(const json& node, const char* key) {
    auto it = node.find(key);
    return it != node.end() && it->is_boolean() && it->get<bool>();
}

std::int64_t number(const json& node, const char* key) {
    auto it = node.find(key);
    return it != node.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

platform::Rect rectOf(const json& node) {
    platform::Rect r;
    auto it = node.find("rect");
    if (it == node.end() || !it->is_object()) return r;
    auto get = [&](const char* key) {
        auto v = it->find(key);
        return v != it->end() && v->is_number() ? v->get<double>() : 0.0;
    };
    r.x = get("x");
    r.y = get("y");
    r.width = get("width");
    r.height = get("height");
    return r;
}

const json& children(const json& node, const char* key) {
    static const json none = json::array();
    auto it = node.find(key);
    return it != node.end() && it->is_array() ? *it : none;
}

// A view is a leaf that a client draws: sway names its shell.
bool isView(const json& node) {
    return node.contains("shell") || (node.contains("pid") && children(node, "nodes").empty());
}

Window windowOf(const json& node, const std::string& output) {
    Window w;
    w.conId = number(node, "id");
    std::int64_t x = number(node, "window");
    if (x > 0 && x <= 0xffffffff) w.xWindow = static_cast<std::uint32_t>(x);
    std::int64_t pid = number(node, "pid");
    w.pid = pid > 0 && pid < (std::int64_t{1} << 31) ? static_cast<pid_t>(pid) : 0;
    w.appId = text(node, "app_id");
    w.xwayland = text(node, "shell") == "xwayland";
    if (auto props = node.find("window_properties"); props != node.end() && props->is_object()) {
        w.wmClass = text(*props, "class");
        w.wmInstance = text(*props, "instance");
        std::int64_t parent = number(*props, "transient_for");
        if (parent > 0 && parent <= 0xffffffff) w.transientFor = static_cast<std::uint32_t>(parent);
    }
    w.title = text(node, "name");
    w.rect = rectOf(node);
    w.visible = flag(node, "visible");
    w.focused = flag(node, "focused");
    w.globalFullscreen = number(node, "fullscreen_mode") == 2;
    w.output = output;
    return w;
}

// Every view under `node`, in tree order.
void views(const json& node, const std::string& output, std::vector<Window>& out) {
    if (isView(node)) {
        out.push_back(windowOf(node, output));
        return;
    }
    for (const json& child : children(node, "nodes")) views(child, output, out);
    for (const json& child : children(node, "floating_nodes")) views(child, output, out);
}

struct Layers {
    std::vector<Window> fullscreen, floating, tiled;
};

// The views of fullscreen containers under `node`, which are drawn over
// their whole workspace.
void fullscreenViews(const json& node, const std::string& output, std::vector<Window>& out) {
    for (const char* key : {"nodes", "floating_nodes"})
        for (const json& child : children(node, key)) {
            if (number(child, "fullscreen_mode") != 0)
                views(child, output, out);
            else
                fullscreenViews(child, output, out);
        }
}

void workspace(const json& ws, const std::string& output, Layers& layers) {
    std::vector<Window> fullscreen, floating, tiled;
    fullscreenViews(ws, output, fullscreen);
    for (const json& child : children(ws, "nodes")) views(child, output, tiled);
    // Later floating containers are drawn over earlier ones.
    const json& floaters = children(ws, "floating_nodes");
    for (auto it = floaters.rbegin(); it != floaters.rend(); ++it) views(*it, output, floating);
    for (Window& w : floating) w.floating = true;
    for (Window& w : fullscreen)
        w.floating = std::any_of(floating.begin(), floating.end(),
                                 [&](const Window& f) { return f.conId == w.conId; });
    std::string name = text(ws, "name");
    for (auto* layer : {&fullscreen, &floating, &tiled})
        for (Window& w : *layer) w.workspace = name;
    auto lifted = [&](const Window& w) {
        return std::any_of(fullscreen.begin(), fullscreen.end(),
                           [&](const Window& f) { return f.conId == w.conId; });
    };
    std::erase_if(tiled, lifted);
    std::erase_if(floating, lifted);
    layers.fullscreen.insert(layers.fullscreen.end(), fullscreen.begin(), fullscreen.end());
    // Floating windows of later outputs are drawn later: they go in front.
    layers.floating.insert(layers.floating.begin(), floating.begin(), floating.end());
    layers.tiled.insert(layers.tiled.end(), tiled.begin(), tiled.end());
}

}  // namespace

Tree parseTree(const json& root) {
    Tree tree;
    Layers layers;
    for (const json& out : children(root, "nodes")) {
        if (text(out, "type") != "output") continue;
        std::string name = text(out, "name");
        bool holder = name == "__i3";  // holds the scratchpad, is no screen
        if (!holder)
            tree.outputs.push_back({name, rectOf(out), false, text(out, "current_workspace")});
        for (const json& ws : children(out, "nodes"))
            if (text(ws, "type") == "workspace") workspace(ws, holder ? "" : name, layers);
    }
    for (auto* layer : {&layers.fullscreen, &layers.floating, &layers.tiled})
        for (Window& w : *layer) tree.windows.push_back(std::move(w));
    // Windows drawn nowhere (other workspaces, the scratchpad) come last.
    std::stable_partition(tree.windows.begin(), tree.windows.end(),
                          [](const Window& w) { return w.visible; });
    for (const Window& w : tree.windows)
        if (w.focused)
            for (Output& o : tree.outputs) o.focused = o.name == w.output;
    return tree;
}

std::uint32_t windowNumber(const Window& window) {
    if (window.xWindow) return *window.xWindow;
    return static_cast<std::uint32_t>(window.conId);
}

std::uint32_t outputNumber(const Output& output) {
    std::uint32_t hash = 2166136261u;  // FNV-1a
    for (unsigned char c : output.name) hash = (hash ^ c) * 16777619u;
    return hash ? hash : 1;
}

const Output* mainOutput(const Tree& tree) {
    for (const Output& o : tree.outputs)
        if (o.rect.x == 0 && o.rect.y == 0) return &o;
    return tree.outputs.empty() ? nullptr : &tree.outputs.front();
}

bool intersects(const platform::Rect& a, const platform::Rect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
}

namespace {

bool workspaceShown(const Tree& tree, const Window& w) {
    if (w.output.empty()) return false;  // the scratchpad
    return std::any_of(tree.outputs.begin(), tree.outputs.end(), [&](const Output& o) {
        return o.name == w.output && o.workspace == w.workspace;
    });
}

// May be drawn on any output: its surfaces are not kept to its frame, and
// sway draws it wherever they reach.
bool drawnAnywhere(const Tree& tree, const Window& w) {
    return (w.floating && workspaceShown(tree, w)) || (w.visible && w.globalFullscreen);
}

}  // namespace

bool mayBeDrawnOn(const Tree& tree, const Window& w, const Output& output) {
    if (drawnAnywhere(tree, w)) return true;
    return w.visible && (w.output == output.name || intersects(w.rect, output.rect));
}

std::optional<std::string> displayRefusal(const Tree& tree, const Output& output,
                                          const WindowExcluded& excluded) {
    for (const Window& w : tree.windows) {
        if (!excluded(w)) continue;
        if (drawnAnywhere(tree, w) && !intersects(w.rect, output.rect))
            return "a floating window of an application the rules leave out may reach output " +
                   output.name +
                   " (sway draws a window's surfaces past its frame), and this compositor copies "
                   "only whole outputs";
        if (mayBeDrawnOn(tree, w, output))
            return "a window of an application the rules leave out is on output " + output.name +
                   ", and this compositor copies only whole outputs";
        if (w.visible && w.focused)
            return "a window of an application the rules leave out has the focus, and its "
                   "menus may reach output " +
                   output.name + ", which this compositor copies only whole";
    }
    return std::nullopt;
}

bool disturbed(const std::vector<json>& events, const WindowExcluded& matters) {
    constexpr std::uint32_t kWorkspace = 0, kWindow = 3;
    for (const json& e : events) {
        auto type = e.find("type");
        auto body = e.find("body");
        if (type == e.end() || !type->is_number_unsigned() || body == e.end() || !body->is_object())
            return true;
        std::string change = text(*body, "change");
        if (*type == kWorkspace) {
            // Renaming a workspace or marking it urgent changes no pixel.
            if (change != "rename" && change != "urgent" && change != "reload") return true;
            continue;
        }
        if (*type != kWindow) continue;
        if (change == "title" || change == "mark" || change == "urgent") continue;
        auto container = body->find("container");
        if (container == body->end() || !container->is_object()) return true;
        std::vector<Window> affected;
        views(*container, "", affected);
        if (affected.empty() || std::any_of(affected.begin(), affected.end(), matters)) return true;
    }
    return false;
}

std::variant<Crop, std::string> windowCrop(const Tree& tree, std::uint32_t number) {
    auto target = std::find_if(tree.windows.begin(), tree.windows.end(),
                               [&](const Window& w) { return windowNumber(w) == number; });
    if (target == tree.windows.end()) return std::string("the window is gone");
    const Window& w = *target;
    if (!w.visible) return std::string("the window is not on screen");
    for (auto it = tree.windows.begin(); it != target; ++it)
        if (it->visible && intersects(it->rect, w.rect))
            return std::string(
                "another window lies over the window, and this compositor gives no picture of "
                "one window alone");
    if (!w.focused)
        return std::string(
            "the window does not have the focus, so menus of the focused window may lie over "
            "it, and this compositor gives no picture of one window alone");
    for (const Output& o : tree.outputs) {
        const platform::Rect& r = o.rect;
        if (w.rect.x >= r.x && w.rect.y >= r.y && w.rect.x + w.rect.width <= r.x + r.width &&
            w.rect.y + w.rect.height <= r.y + r.height && w.rect.width >= 1 && w.rect.height >= 1)
            return Crop{&o, {w.rect.x - r.x, w.rect.y - r.y, w.rect.width, w.rect.height}};
    }
    return std::string("the window is not wholly on one output");
}

std::optional<std::string> cropSpillRefusal(const Tree& tree, std::uint32_t number,
                                            const WindowExcluded& excluded) {
    for (const Window& w : tree.windows) {
        if (windowNumber(w) == number) break;  // the rest lie beneath it
        if (excluded(w) && drawnAnywhere(tree, w))
            return std::string(
                "a floating window of an application the rules leave out lies above the window, "
                "and sway draws its surfaces past its frame");
    }
    return std::nullopt;
}

}  // namespace helper::wlroots
