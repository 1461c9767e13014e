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

// A display picture is composed again at most this often when windows
// change their names under it; then it is refused.
constexpr int kComposeAttempts = 4;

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
    // screen that still has the display's place. After the pixels are
    // taken the windows are read again: a window named otherwise by then
    // (app id, process or parent) may have shown an excluded application's
    // pixels, so the picture is composed again with what is known now.
    auto read = snapshot();
    for (int attempt = 0; attempt < kComposeAttempts; ++attempt) {
        if (auto* cause = std::get_if<std::string>(&read)) return *cause;
        const Snapshot s = std::get<Snapshot>(read);
        if (std::find(s.screens.begin(), s.screens.end(), output->box) == s.screens.end())
            return "display " + std::to_string(display) + " is gone";
        const Box screen = output->box;
        std::vector<KWinWindow> chosen =
            kwin::composition(s, screen, kwin::exclusionOf(s, excluded));
        std::vector<std::string> uuids;
        for (const KWinWindow& w : chosen) uuids.push_back(w.uuid);
        std::vector<kwin::Shot> shots = kwin::captureWindows(uuids);
        read = snapshot();
        if (auto* cause = std::get_if<std::string>(&read)) return *cause;
        const Snapshot& after = std::get<Snapshot>(read);
        auto stillLeftIn = kwin::exclusionOf(after, excluded);
        bool steady = true;
        for (const KWinWindow& w : chosen)
            steady = steady && !kwin::renamed(w, after) &&
                     (!stillLeftIn(w) ||
                      std::none_of(after.windows.begin(), after.windows.end(),
                                   [&](const KWinWindow& a) { return a.uuid == w.uuid; }));
        if (!steady) continue;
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
    return std::string("windows kept changing their application while the picture was taken");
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
    // Judged as display pictures judge it, by the windows as they are now;
    // and again once the pixels are taken.
    auto before = snapshot();
    if (auto* cause = std::get_if<std::string>(&before)) return *cause;
    auto leftOut = [&](const Snapshot& s) {
        auto excludes = kwin::exclusionOf(s, excluded);
        return excludes(*window);
    };
    const Snapshot& s = std::get<Snapshot>(before);
    if (leftOut(s)) return std::string("the window belongs to an application the rules leave out");
    kwin::Shot shot = std::move(kwin::captureWindows({window->uuid}).front());
    if (!shot.ok()) return shot.error;
    auto after = snapshot();
    if (auto* cause = std::get_if<std::string>(&after)) return *cause;
    if (kwin::renamed(*window, std::get<Snapshot>(after)) || leftOut(std::get<Snapshot>(after)))
        return std::string("the window changed its application while the picture was taken");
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
