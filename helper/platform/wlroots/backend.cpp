// The wlroots backend (sway): pictures of whole outputs through
// screencopy, the windows, their processes, places, stacking and the focus
// through sway's IPC. wlroots gives no picture of one window, so a display
// picture is taken only while no window of a left-out application can be
// drawn on that output, and the layout is read before and after the copy
// with every change in between watched: anything that may have shown such
// a window during the copy refuses the picture.
#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "platform/apps.h"
#include "platform/desktop/backend.h"
#include "platform/identity/lookup.h"
#include "platform/wlroots/app_id_watch.h"
#include "platform/wlroots/identities.h"
#include "platform/wlroots/idle_monitor.h"
#include "platform/wlroots/screencopy.h"
#include "platform/wlroots/sway_ipc.h"
#include "platform/wlroots/sway_tree.h"
#include "platform/wlroots/xwayland_overlays.h"

namespace helper::desktop {
namespace {

using wlroots::Ipc;
using wlroots::IpcType;
using wlroots::Tree;
using wlroots::Window;

// Tries of a display picture whose layout changed while it was copied.
constexpr int kAttempts = 3;

std::mutex socketMutex;
std::string socketPath;  // guarded by socketMutex; empty until found

const char* kGone = "the sway compositor is gone or stopped answering";

// The compositor went away: the next command looks for what answers now.
std::string gone() {
    {
        std::lock_guard lock(socketMutex);
        socketPath.clear();
    }
    wlroots::dropConnection();
    reselect();
    return kGone;
}

std::optional<Ipc> openIpc() {
    std::string path;
    {
        std::lock_guard lock(socketMutex);
        path = socketPath;
    }
    if (path.empty()) {
        std::optional<pid_t> compositor = wlroots::screencopyCompositor();
        if (!compositor) return std::nullopt;
        std::optional<std::string> found = wlroots::findIpcSocket(*compositor);
        if (!found) return std::nullopt;
        path = *found;
        std::lock_guard lock(socketMutex);
        socketPath = path;
    }
    return Ipc::open(path);
}

std::optional<Tree> readTree(Ipc& ipc) {
    std::optional<nlohmann::json> reply = ipc.request(IpcType::GetTree);
    if (!reply || !reply->is_object()) return std::nullopt;
    return wlroots::parseTree(*reply);
}

// What a window says about its application, for the window list.
platform::WindowHints hintsOf(const Window& w) {
    if (!w.appId.empty()) return {w.appId, w.appId, w.appId};
    return {"", w.wmInstance, w.wmClass};
}

std::optional<platform::RunningApp> appOf(const Window& w) {
    platform::identity::WindowIdentity id = wlroots::identityOf(w);
    if (w.pid <= 0 && !id.bundleId) return std::nullopt;
    return platform::identity::runningApp(id);
}

std::variant<capture::Content, std::string> shareableContent(const Listing& listing) {
    std::optional<Ipc> ipc = openIpc();
    std::optional<Tree> tree = ipc ? readTree(*ipc) : std::nullopt;
    if (!tree) return gone();
    capture::Content content;
    for (const wlroots::Output& o : tree->outputs)
        content.displays.push_back({wlroots::outputNumber(o)});
    if (const wlroots::Output* main = wlroots::mainOutput(*tree))
        content.mainDisplay = wlroots::outputNumber(*main);
    if (!listing.windows) return content;
    std::map<pid_t, capture::App> named;
    if (listing.owners) named = wlroots::processIdentities(*tree);
    std::map<pid_t, std::size_t> appOfPid;
    for (const Window& w : tree->windows) {
        if (!w.visible) continue;
        capture::Window entry{wlroots::windowNumber(w), std::nullopt};
        if (auto app = named.find(w.pid); app != named.end()) {
            auto [slot, fresh] = appOfPid.try_emplace(w.pid, content.apps.size());
            if (fresh) content.apps.push_back(app->second);
            entry.app = slot->second;
        }
        content.windows.push_back(entry);
    }
    return content;
}

const wlroots::Output* outputNumbered(const Tree& tree, std::uint32_t number) {
    for (const wlroots::Output& o : tree.outputs)
        if (wlroots::outputNumber(o) == number) return &o;
    return nullptr;
}

// One copy between two readings of the layout, on a connection that hears
// every layout change in between. `check` gives the refusal (or nothing) for
// a layout; `matters` says whether an event about a window may change what
// the copy shows.
// `watchAppIds` also watches every window's app id during the copy (sway's
// IPC announces no change of one).
struct Guarded {
    std::function<std::optional<std::string>(const Tree&)> check;
    std::function<bool(const Window&)> matters;
    bool watchAppIds = false;
};

// `area` is the part of the output to copy for a layout (or why there is
// none); `whole` copies the whole output instead of that part. The picture
// is kept only when both readings agree and nothing that matters happened.
std::variant<capture::Picture, std::string> guardedCopy(
    std::uint32_t outputNumber,
    const std::function<std::variant<platform::Rect, std::string>(const Tree&,
                                                                  const wlroots::Output&)>& area,
    const Guarded& guard, bool whole) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::optional<Ipc> ipc = openIpc();
        if (!ipc) return gone();
        std::optional<nlohmann::json> subscribed =
            ipc->request(IpcType::Subscribe, R"(["window","workspace"])");
        if (!subscribed || !subscribed->is_object() || (*subscribed)["success"] != true)
            return gone();
        std::unique_ptr<wlroots::AppIdWatch> appIds =
            guard.watchAppIds ? wlroots::AppIdWatch::start() : nullptr;
        std::optional<Tree> before = readTree(*ipc);
        if (!before) return gone();
        const wlroots::Output* output = outputNumbered(*before, outputNumber);
        if (!output) return std::string("the display is gone");
        if (auto refusal = guard.check(*before)) return *refusal;
        auto where = area(*before, *output);
        if (auto* cause = std::get_if<std::string>(&where)) return *cause;
        std::string name = output->name;
        auto copied = wlroots::copyOutput(
            name, whole ? std::nullopt : std::optional(std::get<platform::Rect>(where)));
        if (auto* cause = std::get_if<std::string>(&copied)) {
            if (!wlroots::screencopyCompositor()) return gone();
            return *cause;
        }
        std::optional<Tree> after = readTree(*ipc);
        if (!after) return gone();
        if (auto refusal = guard.check(*after)) return *refusal;
        const wlroots::Output* still = outputNumbered(*after, outputNumber);
        auto whereAfter =
            still ? area(*after, *still) : std::variant<platform::Rect, std::string>("");
        bool same = still && still->rect == output->rect &&
                    std::holds_alternative<platform::Rect>(whereAfter) &&
                    std::get<platform::Rect>(whereAfter) == std::get<platform::Rect>(where);
        if (same && !wlroots::disturbed(ipc->events(), guard.matters) &&
            !(appIds && appIds->changed()))
            return wlroots::pictureOf(std::move(std::get<wlroots::Frame>(copied)));
    }
    return std::string("the windows kept changing while the picture was taken");
}

std::variant<capture::Picture, std::string> capture(const capture::Target& target,
                                                    const capture::Excluded& excluded) {
    if (target.kind == capture::Target::Kind::Display) {
        auto wholeOutput =
            [](const Tree&, const wlroots::Output& o) -> std::variant<platform::Rect, std::string> {
            return platform::Rect{0, 0, o.rect.width, o.rect.height};
        };
        if (!excluded) {
            // Nothing may be left out: the output as it is.
            std::optional<Ipc> ipc = openIpc();
            std::optional<Tree> tree = ipc ? readTree(*ipc) : std::nullopt;
            if (!tree) return gone();
            const wlroots::Output* output = outputNumbered(*tree, target.id);
            if (!output) return std::string("the display is gone");
            auto copied = wlroots::copyOutput(output->name, std::nullopt);
            if (auto* cause = std::get_if<std::string>(&copied)) {
                if (!wlroots::screencopyCompositor()) return gone();
                return *cause;
            }
            return wlroots::pictureOf(std::move(std::get<wlroots::Frame>(copied)));
        }
        // Every window found left out in any reading of the layout.
        wlroots::LeftOut left(excluded);
        std::uint32_t number = target.id;
        Guarded guard{
            [&](const Tree& tree) -> std::optional<std::string> {
                const wlroots::Output* o = outputNumbered(tree, number);
                if (!o) return std::string("the display is gone");
                left.judge(tree);
                if (auto refusal = wlroots::displayRefusal(tree, *o, std::cref(left)))
                    return refusal;
                for (const wlroots::Overlay& overlay : wlroots::xwaylandOverlays(true))
                    if (left.processLeft(overlay.pid) || (overlay.app && excluded(*overlay.app))) {
                        if (wlroots::intersects(overlay.rect, o->rect))
                            return "a menu or popup of an application the rules leave out is on "
                                   "output " +
                                   o->name + ", and this compositor copies only whole outputs";
                    }
                return std::nullopt;
            },
            std::cref(left),
            true,
        };
        return guardedCopy(number, wholeOutput, guard, true);
    }
    // A window: a crop of its output while it lies there whole and uncovered.
    std::optional<Ipc> ipc = openIpc();
    std::optional<Tree> tree = ipc ? readTree(*ipc) : std::nullopt;
    if (!tree) return gone();
    wlroots::LeftOut left(excluded);
    left.judge(*tree);
    for (const Window& w : tree->windows)
        if (wlroots::windowNumber(w) == target.id && left(w))
            return std::string("the window belongs to an application the rules leave out");
    auto crop = wlroots::windowCrop(*tree, target.id);
    if (auto* cause = std::get_if<std::string>(&crop)) return *cause;
    std::uint32_t output = wlroots::outputNumber(*std::get<wlroots::Crop>(crop).output);
    std::uint32_t number = target.id;
    auto area = [number](const Tree& t,
                         const wlroots::Output& o) -> std::variant<platform::Rect, std::string> {
        auto c = wlroots::windowCrop(t, number);
        if (auto* cause = std::get_if<std::string>(&c)) return *cause;
        if (std::get<wlroots::Crop>(c).output->name != o.name)
            return std::string("the window moved to another output");
        // X11 menus and tooltips are drawn over every window.
        pid_t owner = 0;
        platform::Rect frame;
        for (const Window& w : t.windows)
            if (wlroots::windowNumber(w) == number) {
                owner = w.pid;
                frame = w.rect;
            }
        for (const wlroots::Overlay& overlay : wlroots::xwaylandOverlays(true))
            if (wlroots::intersects(overlay.rect, frame) &&
                (overlay.pid == 0 || overlay.pid != owner))
                return std::string("a menu or tooltip of another application lies over the window");
        return std::get<wlroots::Crop>(c).area;
    };
    // A left-out floating window above it may reach over the crop.
    Guarded guard{[&](const Tree& t) -> std::optional<std::string> {
                      if (!excluded) return std::nullopt;
                      left.judge(t);
                      return wlroots::cropSpillRefusal(t, number, std::cref(left));
                  },
                  [](const Window&) { return true; }, static_cast<bool>(excluded)};
    return guardedCopy(output, area, guard, false);
}

bool visitOnScreenWindows(const std::function<bool(const platform::WindowRecord&)>& visit) {
    std::optional<Ipc> ipc = openIpc();
    std::optional<Tree> tree = ipc ? readTree(*ipc) : std::nullopt;
    if (!tree) {
        gone();
        return false;
    }
    for (const Window& w : tree->windows) {
        if (!w.visible) continue;
        platform::WindowRecord r;
        r.layer = 0;
        if (w.pid > 0) r.ownerPid = w.pid;
        r.name = w.title;
        r.bounds = w.rect;
        r.number = wlroots::windowNumber(w);
        r.alpha = 1.0;
        r.hints = hintsOf(w);
        if (auto app = appOf(w)) r.ownerName = app->localizedName;
        if (!visit(r)) break;
    }
    return true;
}

std::optional<platform::RunningApp> frontmostApplication() {
    std::optional<Ipc> ipc = openIpc();
    std::optional<Tree> tree = ipc ? readTree(*ipc) : std::nullopt;
    if (!tree) {
        gone();
        return std::nullopt;
    }
    for (const Window& w : tree->windows)
        if (w.focused) return appOf(w);
    return std::nullopt;
}

std::optional<std::string> screenUnreadable() {
    if (wlroots::screencopyCompositor()) return std::nullopt;
    gone();
    return std::string(kGone);
}

const Backend kBackend{
    .name = "wlroots",
    .shareableContent = shareableContent,
    .capture = capture,
    .visitOnScreenWindows = visitOnScreenWindows,
    .frontmostApplication = frontmostApplication,
    .idleSeconds = wlroots::idleSeconds,
    .screenUnreadable = screenUnreadable,
    .wholeDesktop = true,
};

}  // namespace

const Backend& wlrootsBackend() {
    return kBackend;
}

bool wlrootsAnswers() {
    {
        std::lock_guard lock(socketMutex);
        socketPath.clear();
    }
    std::optional<Ipc> ipc = openIpc();
    if (!ipc) return false;
    std::optional<nlohmann::json> version = ipc->request(IpcType::GetVersion);
    return version && version->is_object() && version->contains("major");
}

}  // namespace helper::desktop
