// Capture on X11. The window list and the pixels of one picture are taken
// under one server grab, so no window can map, move or raise in between.
#include "platform/x11/capture.h"

#include <xcb/composite.h>
#include <xcb/randr.h>
#include <xcb/render.h>
#include <xcb/res.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <map>
#include <mutex>

#include "capture/scale_image.h"
#include "platform/x11/capture_windows.h"
#include "platform/x11/composite.h"
#include "platform/x11/connection.h"
#include "platform/x11/monitors.h"

namespace helper::x11 {
namespace {

std::string unreachable() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return "cannot reach an X server: DISPLAY is not set";
    return std::string("cannot reach the X server at DISPLAY ") + display;
}

struct ServerGrab {
    xcb_connection_t* conn;
    explicit ServerGrab(xcb_connection_t* c) : conn(c) { xcb_grab_server(conn); }
    ~ServerGrab() {
        xcb_ungrab_server(conn);
        xcb_flush(conn);
    }
    ServerGrab(const ServerGrab&) = delete;
    ServerGrab& operator=(const ServerGrab&) = delete;
};

// Captures are serialised: they share the redirect state and the segment.
std::mutex& captureMutex() {
    static std::mutex m;
    return m;
}

// The picture at its configured size. Pixels already at that size stay
// where the read left them, held by `lease`; the resampler (loaded only for
// the others) makes a picture of its own.
std::variant<capture::Picture, std::string> fitted(std::optional<ReadPixels> read,
                                                   const std::string& error,
                                                   std::shared_ptr<const void> lease) {
    if (!read) return error;
    capture::PixelSize size = capture::pictureSize(read->width(), read->height(), 1.0f);
    if (size.width == read->width() && size.height == read->height()) {
        if (read->owned)
            return capture::Picture{
                std::make_shared<const Bitmap>(std::move(*read->owned)), {}, {}};
        return capture::Picture{nullptr, read->lent, std::move(lease)};
    }
    Image image = capture::scaleToFit(read->take(), static_cast<int>(size.width),
                                      static_cast<int>(size.height));
    if (!image) return std::string("cannot resample the picture to its configured size");
    return capture::Picture{std::move(image), {}, {}};
}

// Where frames that mapped or grew since the last picture lie: the windows
// beneath them seeded their pixels, so their owners must be known.
std::vector<Rect> reseededAreas(xcb_connection_t* conn, const std::vector<TopLevel>& windows) {
    std::vector<Rect> areas;
    if (!redirected(conn)) return areas;
    for (xcb_window_t frame : reseededFrames(conn))
        for (const TopLevel& w : windows)
            if (w.frame == frame && w.viewable) areas.push_back(w.outer);
    return areas;
}

bool overlapsAny(const TopLevel& w, const std::vector<Rect>& areas) {
    for (const Rect& a : areas)
        if (w.outer.intersects(a)) return true;
    return false;
}

// A display picture under rules that may leave windows out, under the
// caller's grab.
std::optional<ReadPixels> composeDisplay(xcb_connection_t* conn, xcb_screen_t* scr,
                                         const Rect& area, const capture::Excluded& excluded,
                                         OwnerMemo& memo, std::string& error) {
    std::vector<TopLevel> windows = topLevels(conn, scr->root);
    // Owners matter for the windows on this display; taking the redirect
    // also remembers who covered whom everywhere.
    // Every window counts, not only those on this display: a window here
    // goes with its process's windows elsewhere and with the window it is
    // a dialog of. The memo holds nearly all of them already.
    const bool fresh = !redirected(conn);
    (void)reseededAreas(conn, windows);  // keeps the events from piling up
    identifyOwners(
        conn, windows, [](const TopLevel&) { return true; }, &memo);
    // A window whose identities disagree goes when any of them would.
    auto anyExcluded = [&](const std::vector<capture::App>& identities) {
        for (const capture::App& app : identities)
            if (excluded(app)) return true;
        return false;
    };
    const std::vector<bool> judged = platform::identity::leftOut(judgedWindows(windows), excluded);
    auto left = [&](const TopLevel& w) {
        return judged[static_cast<std::size_t>(&w - windows.data())];
    };
    const HideStale hideStale = anyExcluded;
    bool leaveOut = false;
    for (const TopLevel& w : windows)
        leaveOut = leaveOut || (w.viewable && w.outer.intersects(area) && left(w));
    // The screen itself is the picture unless a window must go; seeded
    // pixels of a left-out application that windows still show are painted
    // over in it (they stay in those windows' pixmaps after the left-out
    // window is gone).
    if (!leaveOut) {
        if (fresh) return readScreen(conn, scr, area, error);
        if (!prepareComposite(conn, scr, windows, error)) return std::nullopt;
        return readScreenHidingStale(conn, scr, area, windows, hideStale, error);
    }
    if (!prepareComposite(conn, scr, windows, error)) return std::nullopt;
    std::vector<const TopLevel*> layers;
    for (const TopLevel& w : windows)
        if (w.viewable && w.outer.intersects(area) && !left(w)) layers.push_back(&w);
    return compose(conn, scr, area, windows, layers, hideStale, true, error);
}

}  // namespace

void prefetchCaptureExtensions() {
    xcb_connection_t* conn = connection();
    if (!conn) return;
    for (xcb_extension_t* ext : {&xcb_shm_id, &xcb_randr_id, &xcb_composite_id, &xcb_render_id,
                                 &xcb_xfixes_id, &xcb_res_id})
        xcb_prefetch_extension_data(conn, ext);
    announceMonitors(conn);
    xcb_flush(conn);
}

std::variant<capture::Content, std::string> shareableContent(const Listing& listing) {
    std::lock_guard lock(captureMutex());
    xcb_connection_t* conn = connection();
    xcb_screen_t* scr = conn ? screen() : nullptr;
    if (!conn || !scr) return unreachable();
    std::vector<TopLevel> windows;
    if (listing.windows) windows = topLevels(conn, scr->root);
    if (listing.owners)
        identifyOwners(conn, windows, [](const TopLevel& w) { return w.clientViewable; });
    std::vector<Monitor> mons = monitors(conn, scr);
    if (xcb_connection_has_error(conn)) return std::string("lost the connection to the X server");

    const std::vector<platform::identity::JudgedWindow> judged = judgedWindows(windows);
    capture::Content content;
    // One application per identity, not per process: a process may show
    // windows of several applications.
    std::map<std::pair<std::string, std::string>, std::size_t> appOfIdentity;
    // Front to back, as a window list is read.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        if (!it->clientViewable) continue;
        capture::Window w{it->client, std::nullopt, {}};
        auto indexOf = [&](const capture::App& app) {
            auto [slot, fresh] =
                appOfIdentity.try_emplace(std::pair{app.bundleId, app.name}, content.apps.size());
            if (fresh) content.apps.push_back(app);
            return slot->second;
        };
        if (it->app) {
            w.app = indexOf(*it->app);
            // Judged as pictures judge it: by its process and its parent too.
            for (const capture::App& app : platform::identity::judgedIdentities(
                     judged, static_cast<std::size_t>(windows.rend() - it - 1)))
                if (std::size_t at = indexOf(app); at != *w.app) w.judgedBy.push_back(at);
        }
        content.windows.push_back(w);
    }
    for (const Monitor& m : mons) content.displays.push_back({m.id});
    content.mainDisplay = mainMonitor(mons);
    return content;
}

std::variant<capture::Picture, std::string> capture(const capture::Target& target,
                                                    const capture::Excluded& excluded) {
    // Held until the picture is written when its pixels stay in the segment.
    auto lock = std::make_shared<std::unique_lock<std::mutex>>(captureMutex());
    xcb_connection_t* conn = connection();
    xcb_screen_t* scr = conn ? screen() : nullptr;
    if (!conn || !scr) return unreachable();

    // Finding owners reads processes and desktop entries: done for every
    // window before the grab, so that under it each window's owner facts
    // are only read again and looked up.
    OwnerMemo memo;
    if (excluded) {
        std::vector<TopLevel> before = topLevels(conn, scr->root);
        identifyOwners(
            conn, before, [](const TopLevel&) { return true; }, &memo);
    }

    std::optional<ReadPixels> pixels;
    std::string error;
    {
        ServerGrab grab(conn);
        if (target.kind == capture::Target::Kind::Window) {
            std::vector<TopLevel> windows = topLevels(conn, scr->root);
            const TopLevel* found = nullptr;
            for (const TopLevel& w : windows)
                if (w.clientViewable && w.client == target.id) found = &w;
            if (!found) return "window " + std::to_string(target.id) + " is no longer on screen";
            // The listing named the window by one identity; any other one
            // it could have may be left out too (a window without hints of
            // its own takes those of its process's other windows).
            if (excluded) {
                identifyOwners(
                    conn, windows, [](const TopLevel&) { return true; }, &memo);
                std::vector<bool> judged =
                    platform::identity::leftOut(judgedWindows(windows), excluded);
                if (judged[static_cast<std::size_t>(found - windows.data())])
                    return "window " + std::to_string(target.id) +
                           " belongs to an application the rules leave out";
            }
            // Taking the redirect remembers who covered whom, by application,
            // and so does a window that mapped or grew since.
            if (!redirected(conn)) {
                if (!excluded) identifyOwners(conn, windows, [](const TopLevel&) { return true; });
            } else if (std::vector<Rect> seeding = reseededAreas(conn, windows); !seeding.empty()) {
                identifyOwners(conn, windows,
                               [&](const TopLevel& w) { return overlapsAny(w, seeding); });
            }
            if (!prepareComposite(conn, scr, windows, error)) return error;
            // A window alone never shows pixels that others seeded into it.
            pixels = compose(
                conn, scr, found->outer, windows, {found},
                [](const std::vector<capture::App>&) { return true; }, false, error);
        } else {
            const Monitor* monitor = nullptr;
            std::vector<Monitor> mons = monitors(conn, scr);
            for (const Monitor& m : mons)
                if (m.id == target.id) monitor = &m;
            if (!monitor) return "display " + std::to_string(target.id) + " is no longer connected";
            const Rect area = monitor->rect;
            // Without rules nothing is left out and no seeded pixels need
            // hiding: the screen as it shows is the picture, one request.
            if (!excluded) {
                if (redirected(conn)) reseededFrames(conn);  // keeps the events from piling up
                pixels = readScreen(conn, scr, area, error);
            } else {
                pixels = composeDisplay(conn, scr, area, excluded, memo, error);
                if (!pixels && error.empty()) return std::string("cannot compose the picture");
            }
        }
    }
    return fitted(std::move(pixels), error, std::move(lock));
}

}  // namespace helper::x11
