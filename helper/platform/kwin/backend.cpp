// The KWin backend: windows, stacking and focus from KWin's scripting,
// pictures from its screenshot service. A display picture that must leave
// applications out is composed from the pictures of the other windows,
// bottom to top, so an excluded window's pixels are never read at all,
// however it moves or resizes meanwhile.
#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>

#include "capture/scale_image.h"
#include "platform/desktop/backend.h"
#include "platform/kwin/compose.h"
#include "platform/kwin/identity.h"
#include "platform/kwin/idle.h"
#include "platform/kwin/outputs.h"
#include "platform/kwin/screenshot.h"
#include "platform/kwin/window_script.h"
#include "platform/session/bus.h"

namespace helper::desktop {
namespace {

using kwin::Box;
using kwin::KWinWindow;
using kwin::Snapshot;

// What the last listing saw, for the capture that follows it: screens by
// display number and windows by window number.
struct Seen {
    std::mutex mutex;
    std::vector<kwin::Output> outputs;  // what display numbers name
    std::map<std::uint32_t, KWinWindow> windows;
    std::optional<Snapshot> last;
    std::chrono::steady_clock::time_point taken;
};

// The foreground probe asks for the front application and then for the
// window list: one listing serves both.
constexpr std::chrono::milliseconds kProbeReuse{100};

Seen& seen() {
    static Seen s;
    return s;
}

// KWin gone from the bus: the next command chooses its backend afresh.
bool kwinGone() {
    GDBusConnection* conn = bus::sessionBus();
    if (!conn) return true;
    bus::Variant owned =
        bus::call(conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                  "NameHasOwner", g_variant_new("(s)", "org.kde.KWin"));
    gboolean has = FALSE;
    if (owned && g_variant_is_of_type(owned.get(), G_VARIANT_TYPE("(b)")))
        g_variant_get(owned.get(), "(b)", &has);
    return !has;
}

std::variant<Snapshot, std::string> snapshot(bool recentWillDo = false) {
    if (recentWillDo) {
        std::lock_guard lock(seen().mutex);
        if (seen().last && std::chrono::steady_clock::now() - seen().taken < kProbeReuse)
            return *seen().last;
    }
    auto read = kwin::readSnapshot();
    if (auto* cause = std::get_if<std::string>(&read)) {
        if (kwinGone()) {
            reselect();
            return "KWin left the session (" + *cause + ")";
        }
        return read;
    }
    Snapshot& s = std::get<Snapshot>(read);
    std::lock_guard lock(seen().mutex);
    seen().windows.clear();
    for (const KWinWindow& w : s.windows) seen().windows[kwin::windowNumber(w.uuid)] = w;
    seen().last = s;
    seen().taken = std::chrono::steady_clock::now();
    return read;
}

// Display numbers name KWin's screens in its own order (the primary first).
void numberDisplays(capture::Content& content, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        content.displays.push_back({static_cast<std::uint32_t>(i + 1)});
    content.mainDisplay = 1;
}

std::variant<capture::Content, std::string> shareableContent(const Listing& listing) {
    capture::Content content;
    if (!listing.windows) {
        // Display pictures read the windows again when they are taken:
        // here only the screens count, and Wayland names them faster than
        // the window-list script.
        auto read = kwin::readOutputs();
        if (auto* cause = std::get_if<std::string>(&read)) {
            if (kwinGone()) {
                reselect();
                return "KWin left the session (" + *cause + ")";
            }
            return *cause;
        }
        auto& outputs = std::get<std::vector<kwin::Output>>(read);
        if (outputs.empty()) return std::string("KWin reports no screen");
        numberDisplays(content, outputs.size());
        std::lock_guard lock(seen().mutex);
        seen().outputs = std::move(outputs);
        return content;
    }
    auto read = snapshot();
    if (auto* cause = std::get_if<std::string>(&read)) return *cause;
    const Snapshot& s = std::get<Snapshot>(read);
    if (s.screens.empty()) return std::string("KWin reports no screen");
    numberDisplays(content, s.screens.size());
    // Each window under the identity it is named by, and judged by every
    // identity of its process and its transient-for chain, so a focused
    // dialog of a left-out application is refused like its main window.
    std::vector<platform::identity::JudgedWindow> judged;
    if (listing.owners) judged = kwin::judgedWindows(s);
    std::map<std::pair<std::string, std::string>, std::size_t> appIndex;
    auto indexOf = [&](const capture::App& app) {
        auto [slot, fresh] = appIndex.try_emplace({app.bundleId, app.name}, content.apps.size());
        if (fresh) content.apps.push_back(app);
        return slot->second;
    };
    for (std::size_t i = s.windows.size(); i-- > 0;) {
        const KWinWindow& window = s.windows[i];
        if (!kwin::shown(window)) continue;
        capture::Window w{kwin::windowNumber(window.uuid), std::nullopt, {}};
        if (listing.owners && !judged[i].identities.empty()) {
            w.app = indexOf(judged[i].identities.front());
            for (const capture::App& app : platform::identity::judgedIdentities(judged, i))
                if (std::size_t at = indexOf(app); at != *w.app) w.judgedBy.push_back(at);
        }
        content.windows.push_back(w);
    }
    return content;
}

// The picture at the configured size of a `width` x `height` rectangle.
std::variant<capture::Picture, std::string> fitted(Bitmap bitmap, int width, int height) {
    capture::PixelSize size = capture::pictureSize(width, height, 1.0f);
    if (size.width == bitmap.width && size.height == bitmap.height)
        return capture::Picture{std::make_shared<const Bitmap>(std::move(bitmap)), {}, {}};
    Image image = capture::scaleToFit(std::move(bitmap), static_cast<int>(size.width),
                                      static_cast<int>(size.height));
    if (!image) return std::string("cannot scale the picture to its configured size");
    return capture::Picture{std::move(image), {}, {}};
}

std::variant<std::unique_ptr<kwin::WindowWatch>, std::string> watchWindows() {
    auto watching = kwin::WindowWatch::start();
    if (auto* cause = std::get_if<std::string>(&watching))
        if (kwinGone()) {
            reselect();
            return "KWin left the session (" + *cause + ")";
        }
    return watching;
}

// The windows once the pixels are taken, and the judgement over them and
// over every window that changed or appeared meanwhile, by every name it
// had since the watch began.
struct Judged {
    Snapshot later;
    std::function<bool(const KWinWindow&)> leftOut;
};

std::variant<Judged, std::string> afterThePixels(const kwin::WindowWatch& watch,
                                                 const capture::Excluded& excluded) {
    auto read = snapshot();
    if (auto* cause = std::get_if<std::string>(&read)) return *cause;
    Judged judged{std::move(std::get<Snapshot>(read)), {}};
    std::optional<std::vector<KWinWindow>> changed = watch.changes();
    if (!changed) return std::string("windows changed their names too often to be followed");
    kwin::remember(*changed);
    // Windows gone again by now still count for their processes.
    Snapshot view = judged.later;
    for (KWinWindow w : *changed)
        if (std::none_of(view.windows.begin(), view.windows.end(),
                         [&](const KWinWindow& v) { return v.uuid == w.uuid; })) {
            w.minimized = true;
            view.windows.push_back(std::move(w));
        }
    auto excludes = kwin::exclusionOf(view, excluded);
    auto inView = [view](const KWinWindow& w) {
        return std::any_of(view.windows.begin(), view.windows.end(),
                           [&](const KWinWindow& v) { return v.uuid == w.uuid; });
    };
    // A chosen window that closed meanwhile shows nothing and counts as left in.
    judged.leftOut = [excludes, inView](const KWinWindow& w) { return inView(w) && excludes(w); };
    return judged;
}

// A display picture is composed again at most this often when windows
// change their names under it; then it is refused.
constexpr int kComposeAttempts = 8;

std::variant<capture::Picture, std::string> displayPicture(std::uint32_t display,
                                                           const capture::Excluded& excluded) {
    std::optional<kwin::Output> output;
    {
        std::lock_guard lock(seen().mutex);
        if (display > 0 && display <= seen().outputs.size()) output = seen().outputs[display - 1];
    }
    if (!output) return "display " + std::to_string(display) + " is gone";
    if (!excluded) {
        // Nothing may be left out: KWin's own picture of the screen.
        kwin::Shot shot = kwin::captureScreen(output->name, output->box);
        if (!shot.ok()) return shot.error;
        return fitted(std::move(shot.bitmap), output->box.width, output->box.height);
    }
    // The windows as they stand now, not as the listing saw them, on the
    // screen that still has the display's place, watched while the pixels
    // are taken: a window that names itself otherwise meanwhile (app id,
    // class, parent), or a new window of a chosen window's process, is
    // judged by every name it had, and the picture composed again without
    // the windows that go by then.
    auto watching = watchWindows();
    if (auto* cause = std::get_if<std::string>(&watching)) return *cause;
    const auto& watch = std::get<std::unique_ptr<kwin::WindowWatch>>(watching);
    Snapshot s = watch->snapshot();
    for (int attempt = 0; attempt < kComposeAttempts; ++attempt) {
        if (std::find(s.screens.begin(), s.screens.end(), output->box) == s.screens.end())
            return "display " + std::to_string(display) + " is gone";
        const Box screen = output->box;
        std::vector<KWinWindow> chosen =
            kwin::composition(s, screen, kwin::exclusionOf(s, excluded));
        std::vector<std::string> uuids;
        for (const KWinWindow& w : chosen) uuids.push_back(w.uuid);
        std::vector<kwin::Shot> shots = kwin::captureWindows(uuids);
        auto after = afterThePixels(*watch, excluded);
        if (auto* cause = std::get_if<std::string>(&after)) return *cause;
        auto& [later, leftOut] = std::get<Judged>(after);
        // A window unmapped while its picture was taken is no longer on
        // screen: the picture is composed again from the windows as they
        // are now.
        bool unmapped = std::any_of(shots.begin(), shots.end(),
                                    [](const kwin::Shot& shot) { return shot.cancelled; });
        if (!unmapped && std::none_of(chosen.begin(), chosen.end(), leftOut)) {
            Bitmap canvas = kwin::blankCanvas(screen.width, screen.height);
            for (std::size_t i = 0; i < chosen.size(); ++i) {
                const kwin::Shot& shot = shots[i];
                if (shot.gone) continue;  // closed since the listing: nothing of it shows
                if (!shot.ok()) return shot.error;
                kwin::paste(canvas, shot.bitmap, shot.premultiplied, chosen[i].frame.x - screen.x,
                            chosen[i].frame.y - screen.y, chosen[i].opacity);
            }
            return fitted(std::move(canvas), screen.width, screen.height);
        }
        s = std::move(later);
    }
    return std::string(
        "windows kept changing their application or mapping while the picture was taken");
}

std::variant<capture::Picture, std::string> windowPicture(std::uint32_t number,
                                                          const capture::Excluded& excluded) {
    std::optional<KWinWindow> window;
    {
        std::lock_guard lock(seen().mutex);
        if (auto it = seen().windows.find(number); it != seen().windows.end()) window = it->second;
    }
    if (!window) return "window " + std::to_string(number) + " is gone";
    if (!excluded) {
        kwin::Shot shot = std::move(kwin::captureWindows({window->uuid}).front());
        if (!shot.ok()) return shot.error;
        int width = shot.bitmap.width, height = shot.bitmap.height;
        return fitted(std::move(shot.bitmap), width, height);
    }
    // Judged as display pictures judge it, by the windows as they are now
    // and by every name they take while the pixels are taken.
    auto watching = watchWindows();
    if (auto* cause = std::get_if<std::string>(&watching)) return *cause;
    const auto& watch = std::get<std::unique_ptr<kwin::WindowWatch>>(watching);
    const std::vector<KWinWindow>& now = watch->snapshot().windows;
    if (std::none_of(now.begin(), now.end(),
                     [&](const KWinWindow& w) { return w.uuid == window->uuid; }))
        return "window " + std::to_string(number) + " is gone";
    if (kwin::exclusionOf(watch->snapshot(), excluded)(*window))
        return std::string("the window belongs to an application the rules leave out");
    kwin::Shot shot = std::move(kwin::captureWindows({window->uuid}).front());
    if (!shot.ok()) return shot.error;
    auto after = afterThePixels(*watch, excluded);
    if (auto* cause = std::get_if<std::string>(&after)) return *cause;
    if (std::get<Judged>(after).leftOut(*window))
        return std::string(
            "the window took the name of an excluded application while its "
            "picture was taken");
    int width = shot.bitmap.width, height = shot.bitmap.height;
    return fitted(std::move(shot.bitmap), width, height);
}

std::variant<capture::Picture, std::string> capture(const capture::Target& target,
                                                    const capture::Excluded& excluded) {
    if (target.kind == capture::Target::Kind::Window) return windowPicture(target.id, excluded);
    return displayPicture(target.id, excluded);
}

bool visitOnScreenWindows(const std::function<bool(const platform::WindowRecord&)>& visit) {
    auto read = snapshot(/*recentWillDo=*/true);
    if (std::holds_alternative<std::string>(read)) return false;
    const Snapshot& s = std::get<Snapshot>(read);
    std::map<std::int64_t, const KWinWindow*> byNumber;
    for (const KWinWindow& w : s.windows) byNumber[kwin::windowNumber(w.uuid)] = &w;
    for (platform::WindowRecord& record : kwin::windowRecords(s)) {
        // Named as frontmost and the listing name the window.
        if (auto it = byNumber.find(record.number.value_or(-1)); it != byNumber.end())
            if (auto app = kwin::applicationOf(*it->second)) record.ownerName = app->localizedName;
        if (!visit(record)) break;
    }
    return true;
}

std::optional<platform::RunningApp> frontmostApplication() {
    auto read = snapshot();
    if (std::holds_alternative<std::string>(read)) return std::nullopt;
    const Snapshot& s = std::get<Snapshot>(read);
    if (!s.activeUuid) return std::nullopt;
    for (const KWinWindow& w : s.windows)
        if (w.uuid == *s.activeUuid) return kwin::applicationOf(w);
    return std::nullopt;
}

std::optional<double> idleSeconds() {
    return kwin::idleSeconds();
}

// Readable when KWin hands this program a picture: one pixel of the first
// screen, which also tells whether KWin admits the program at all.
std::optional<std::string> screenUnreadable() {
    auto read = snapshot();
    if (auto* cause = std::get_if<std::string>(&read)) return *cause;
    const Snapshot& s = std::get<Snapshot>(read);
    if (s.screens.empty()) return std::string("KWin reports no screen");
    kwin::Shot pixel = kwin::captureArea({s.screens.front().x, s.screens.front().y, 1, 1});
    if (!pixel.ok()) return pixel.error;
    return std::nullopt;
}

}  // namespace

const Backend& kwinBackend() {
    static const Backend backend{
        .name = "kwin",
        .shareableContent = shareableContent,
        .capture = capture,
        .visitOnScreenWindows = visitOnScreenWindows,
        .frontmostApplication = frontmostApplication,
        .idleSeconds = idleSeconds,
        .screenUnreadable = screenUnreadable,
        .wholeDesktop = true,
    };
    return backend;
}

bool kwinAnswers() {
    return !kwinGone();
}

}  // namespace helper::desktop
