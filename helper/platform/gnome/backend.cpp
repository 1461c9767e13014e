// The GNOME Shell backend. With the program's extension enabled, windows,
// focus and pictures come from inside the Shell: a display picture is painted
// there from the background and the admitted windows only, so an excluded
// window's pixels are never read. Without the extension the Shell offers no
// window list with positions and owners to this program, so a display picture
// is taken through Mutter's screen cast only when no rule may hide anything,
// and refused with the cause otherwise.
#include <algorithm>
#include <atomic>
#include <map>
#include <optional>

#include "capture/scale_image.h"
#include "platform/desktop/backend.h"
#include "platform/gnome/screen_cast.h"
#include "platform/gnome/shell_extension.h"
#include "platform/gnome/shell_windows.h"
#include "platform/identity/lookup.h"
#include "platform/session/bus.h"

namespace helper::desktop {
namespace {

using gnome::Failure;
using gnome::ShellListing;
using gnome::ShellWindow;

// Two tables: with the extension usable, and without it. Which one applies
// is settled when the backend is chosen; a command that finds the extension
// come or gone makes the next one choose afresh, as does GNOME Shell going
// away (the session may have another desktop now).
std::atomic<bool> chosenWithExtension{false};

std::string causeOf(const Failure& failure) {
    if (failure.kind == Failure::Kind::ShellGone ||
        (failure.kind == Failure::Kind::Unusable && chosenWithExtension))
        reselect();
    return failure.cause;
}

void listedFine() {
    if (!chosenWithExtension) reselect();
}

namespace identity = platform::identity;

// A display picture whose windows changed their application between the
// listing and the painting is painted again, from the windows as they were
// painted, this many times in all before it is refused.
constexpr int kPaintTries = 3;

std::vector<capture::App> identitiesOf(const ShellWindow& window) {
    std::vector<capture::App> all;
    for (const identity::WindowFacts& facts : gnome::factsOf(window))
        for (capture::App& app : identity::identify(facts).all)
            if (std::none_of(all.begin(), all.end(), [&](const capture::App& have) {
                    return have.bundleId == app.bundleId && have.name == app.name;
                }))
                all.push_back(std::move(app));
    return all;
}

// The application the window is named by (listings, frontmost); nothing
// when nothing is known of it.
std::optional<platform::RunningApp> applicationOf(const ShellWindow& window) {
    identity::WindowIdentity found = identity::identify(gnome::factsOf(window).front());
    if (found.all.empty()) return std::nullopt;
    return identity::runningApp(found);
}

bool windowExcluded(const ShellListing& listing, std::uint32_t id,
                    const capture::Excluded& excluded) {
    if (!excluded) return false;
    auto admitted = gnome::admittedWindows(listing, identitiesOf, excluded);
    return std::find(admitted.begin(), admitted.end(), id) == admitted.end();
}

capture::Content contentOf(const ShellListing& listing, const Listing& asked) {
    capture::Content content;
    for (std::size_t i = 0; i < listing.monitors.size(); ++i)
        content.displays.push_back({gnome::displayNumber(i)});
    content.mainDisplay = gnome::displayNumber(static_cast<std::size_t>(listing.primary));
    if (!asked.windows) return content;
    // Each window under the identity it is named by, and judged by every
    // identity of its process and its transient-for chain, so a focused
    // dialog of a left-out application is refused like its main window.
    std::vector<identity::JudgedWindow> judged;
    if (asked.owners) judged = gnome::judgedWindows(listing, identitiesOf);
    std::map<std::pair<std::string, std::string>, std::size_t> appIndex;
    auto indexOf = [&](const capture::App& app) {
        auto [slot, fresh] = appIndex.try_emplace({app.bundleId, app.name}, content.apps.size());
        if (fresh) content.apps.push_back(app);
        return slot->second;
    };
    for (const ShellWindow* window : gnome::shownFrontToBack(listing)) {
        capture::Window entry{window->id, std::nullopt, {}};
        auto i = static_cast<std::size_t>(window - listing.windows.data());
        if (asked.owners && !judged[i].identities.empty()) {
            entry.app = indexOf(judged[i].identities.front());
            for (const capture::App& app : identity::judgedIdentities(judged, i))
                if (std::size_t at = indexOf(app); at != *entry.app) entry.judgedBy.push_back(at);
        }
        content.windows.push_back(entry);
    }
    return content;
}

std::variant<capture::Content, std::string> shareableContent(const Listing& asked) {
    auto listed = gnome::listWindows();
    if (auto* failure = std::get_if<Failure>(&listed)) {
        // Without the extension only a display picture through the screen
        // cast is possible, of the primary monitor.
        if (failure->kind == Failure::Kind::Unusable && asked.forDisplayPictures && !asked.windows)
            return capture::Content{{}, {}, {{gnome::displayNumber(0)}}, gnome::displayNumber(0)};
        return causeOf(*failure);
    }
    listedFine();
    return contentOf(std::get<ShellListing>(listed), asked);
}

std::variant<capture::Picture, std::string> sized(Bitmap bitmap) {
    capture::PixelSize size = capture::pictureSize(bitmap.width, bitmap.height, 1.0f);
    int width = static_cast<int>(size.width), height = static_cast<int>(size.height);
    if (width == bitmap.width && height == bitmap.height)
        return capture::Picture{std::make_shared<const Bitmap>(std::move(bitmap)), {}, {}};
    Image image = capture::scaleToFit(std::move(bitmap), width, height);
    if (!image) return std::string("the picture could not be scaled to its size");
    return capture::Picture{image, {}, {}};
}

std::variant<capture::Picture, std::string> displayPicture(std::uint32_t display,
                                                           const capture::Excluded& excluded) {
    auto listed = gnome::listWindows();
    if (auto* failure = std::get_if<Failure>(&listed)) {
        if (failure->kind != Failure::Kind::Unusable || excluded) return causeOf(*failure);
        auto cast = gnome::castPrimaryMonitor();
        if (auto* error = std::get_if<std::string>(&cast))
            return failure->cause + "; the screen cast failed too: " + *error;
        return sized(std::move(std::get<Bitmap>(cast)));
    }
    listedFine();
    const ShellListing& listing = std::get<ShellListing>(listed);
    auto index = gnome::monitorIndex(listing, display);
    if (!index) return "there is no display " + std::to_string(display);
    const gnome::ShellRect& rect = listing.monitors[*index].rect;
    // Every window is judged again as it was painted: one that took an
    // excluded app id, process or parent after the listing, or whose process
    // showed its first excluded window since, makes the picture be painted
    // again without it.
    ShellListing judged = listing;
    for (int attempt = 0; attempt < kPaintTries; ++attempt) {
        std::vector<std::uint32_t> admitted;
        if (excluded) admitted = gnome::admittedWindows(judged, identitiesOf, excluded);
        auto picture = gnome::displayPicture(static_cast<int>(*index), !excluded, admitted);
        if (auto* failure = std::get_if<Failure>(&picture)) return causeOf(*failure);
        gnome::Painted& painted = std::get<gnome::Painted>(picture);
        if (gnome::paintedLeftOut(painted.painted, painted.atPaint, identitiesOf, excluded)) {
            judged.windows = std::move(painted.atPaint.windows);
            continue;
        }
        if (painted.bitmap.width != rect.width || painted.bitmap.height != rect.height)
            return std::string("the GNOME Shell extension's picture is not the display's size");
        return sized(std::move(painted.bitmap));
    }
    return std::string(
        "windows kept taking a left-out application's name while the picture was "
        "painted");
}

std::variant<capture::Picture, std::string> windowPicture(std::uint32_t id,
                                                          const capture::Excluded& excluded) {
    auto listed = gnome::listWindows();
    if (auto* failure = std::get_if<Failure>(&listed)) return causeOf(*failure);
    listedFine();
    const ShellListing& listing = std::get<ShellListing>(listed);
    auto window = std::find_if(listing.windows.begin(), listing.windows.end(),
                               [id](const ShellWindow& w) { return w.id == id; });
    if (window == listing.windows.end()) return "window " + std::to_string(id) + " is gone";
    // Judged as a display picture judges it: by its process's other
    // windows and its transient-for chain too, before and as it was painted.
    if (windowExcluded(listing, id, excluded))
        return std::string("the window's application is left out");
    auto picture = gnome::windowPicture(id);
    if (auto* failure = std::get_if<Failure>(&picture)) return causeOf(*failure);
    gnome::Painted& painted = std::get<gnome::Painted>(picture);
    if (windowExcluded(painted.atPaint, id, excluded))
        return std::string("the window's application is left out");
    return sized(std::move(painted.bitmap));
}

std::variant<capture::Picture, std::string> capture(const capture::Target& target,
                                                    const capture::Excluded& excluded) {
    if (target.kind == capture::Target::Kind::Window) return windowPicture(target.id, excluded);
    return displayPicture(target.id, excluded);
}

bool visitOnScreenWindows(const std::function<bool(const platform::WindowRecord&)>& visit) {
    auto listed = gnome::listWindows();
    if (auto* failure = std::get_if<Failure>(&listed)) {
        causeOf(*failure);
        return false;
    }
    for (const ShellWindow* window : gnome::shownFrontToBack(std::get<ShellListing>(listed))) {
        platform::WindowRecord record = gnome::recordOf(*window);
        if (auto app = applicationOf(*window)) record.ownerName = app->localizedName;
        if (!visit(record)) break;
    }
    return true;
}

std::optional<platform::RunningApp> frontmostApplication() {
    auto listed = gnome::listWindows();
    if (auto* failure = std::get_if<Failure>(&listed)) {
        causeOf(*failure);
        return std::nullopt;
    }
    const ShellWindow* focused = gnome::focusedWindow(std::get<ShellListing>(listed));
    if (!focused) return std::nullopt;
    return applicationOf(*focused);
}

// Mutter counts the milliseconds since the last input of any kind.
std::optional<double> idleSeconds() {
    bus::Variant reply = bus::call(bus::sessionBus(), "org.gnome.Mutter.IdleMonitor",
                                   "/org/gnome/Mutter/IdleMonitor/Core",
                                   "org.gnome.Mutter.IdleMonitor", "GetIdletime");
    if (!reply || !g_variant_is_of_type(reply.get(), G_VARIANT_TYPE("(t)"))) return std::nullopt;
    guint64 ms = 0;
    g_variant_get(reply.get(), "(t)", &ms);
    return static_cast<double>(ms) / 1000.0;
}

std::optional<std::string> screenUnreadable() {
    if (auto failure = gnome::usable()) return causeOf(*failure);
    return std::nullopt;
}

const Backend kWithExtension{
    .name = "gnome",
    .shareableContent = shareableContent,
    .capture = capture,
    .visitOnScreenWindows = visitOnScreenWindows,
    .frontmostApplication = frontmostApplication,
    .idleSeconds = idleSeconds,
    .screenUnreadable = screenUnreadable,
    .wholeDesktop = true,
};

// Without the extension the Shell lists no windows to this program: only
// XWayland's clients can be listed (through X), and the front window comes
// from the session's accessibility focus.
const Backend kWithoutExtension{
    .name = "gnome",
    .shareableContent = shareableContent,
    .capture = capture,
    .visitOnScreenWindows = platform::visitOnScreenWindows,
    .frontmostApplication = platform::frontmostApplication,
    .idleSeconds = idleSeconds,
    .screenUnreadable = screenUnreadable,
    .wholeDesktop = false,
};

}  // namespace

const Backend& gnomeBackend() {
    chosenWithExtension = !gnome::usable();
    return chosenWithExtension ? kWithExtension : kWithoutExtension;
}

// GNOME Shell owns its name on the session bus; whether the extension is
// enabled is asked per command, so enabling it needs no restart.
bool gnomeAnswers() {
    return gnome::shellOnBus();
}

}  // namespace helper::desktop
