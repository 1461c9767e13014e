// Composed screen pictures: the root's subwindows redirected (automatic
// mode) for the life of the process, so every frame's full contents can be
// read from its own pixmap, covered or not, and a picture can be built bottom
// to top from any subset of the frames.
//
// A fresh redirect seeds the covered part of each window's pixmap with the
// pixels that covered it, and those stay until the window repaints. So when
// the redirect is taken, the parts each window had covered (and by whose
// window) are remembered with a copy of what was seeded there; pixels that
// still equal that copy are painted over with a neutral fill whenever the
// covering application is left out (or, for a single-window picture,
// always), and a part is forgotten once all of it has been repainted.
#pragma once

#include <xcb/xcb.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "capture/image.h"
#include "capture/shot_plan.h"
#include "platform/x11/capture_pixels.h"
#include "platform/x11/capture_windows.h"

namespace helper::x11 {

// Decides, from every identity of the window that covered another one when
// its pixels were seeded (empty when none is known), whether that stale
// region must be hidden.
using HideStale = std::function<bool(const std::vector<capture::App>&)>;

// Everything below runs under the caller's server grab, on the process's
// one X connection, serialised by the caller.

// Takes the redirect if this connection has not yet (remembering the seeded
// parts of `windows`), else forgets the parts of windows that are gone and
// remembers those of windows that mapped or grew since the last picture.
// False, with `error` set, when the server cannot redirect.
bool prepareComposite(xcb_connection_t* conn, xcb_screen_t* screen,
                      const std::vector<TopLevel>& windows, std::string& error);

bool redirected(xcb_connection_t* conn);

// Frames that mapped or grew since the last picture: the windows beneath
// them must be identified before prepareComposite remembers what they
// seeded there. Also takes the root's events off the connection, which
// every capture does so that they never pile up.
std::vector<xcb_window_t> reseededFrames(xcb_connection_t* conn);

// The picture of `area` (root coordinates): with `withBackground`, the root
// background where no window of `windows` lies; then `layers` (viewable
// windows, bottom to top), each from its own pixmap, with the seeded
// regions that `hideStale` picks painted over. Lent pixels stay valid until
// the next capture.
std::optional<ReadPixels> compose(xcb_connection_t* conn, xcb_screen_t* screen, const Rect& area,
                                  const std::vector<TopLevel>& windows,
                                  const std::vector<const TopLevel*>& layers,
                                  const HideStale& hideStale, bool withBackground,
                                  std::string& error);

// The screen as it shows (the fast path: one read of the root).
std::optional<ReadPixels> readScreen(xcb_connection_t* conn, xcb_screen_t* screen, const Rect& area,
                                     std::string& error);

// The picture compose gives when no window of `windows` on `area` is left
// out: while no window lies over a seeded part that `hideStale` picks, the
// screen as it shows, read at once, with every pixel of those parts painted
// over where it still equals what was seeded; else composed. Seeded pixels
// outlive the window they came from (they are in the pixmaps of the windows
// that were seeded), so its parts stay hidden after it is gone, and this
// keeps such pictures about as cheap as the screen.
std::optional<ReadPixels> readScreenHidingStale(xcb_connection_t* conn, xcb_screen_t* screen,
                                                const Rect& area,
                                                const std::vector<TopLevel>& windows,
                                                const HideStale& hideStale, std::string& error);

}  // namespace helper::x11
