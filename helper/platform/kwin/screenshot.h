// Pictures from KWin's screenshot service (org.kde.KWin.ScreenShot2): KWin
// writes the raw pixels into a pipe this process passes, and describes them
// in its reply.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "capture/image.h"
#include "platform/kwin/snapshot.h"

namespace helper::kwin {

// What one request gives: the picture, or why there is none. `gone` marks a
// window that KWin no longer has (closed since it was listed), `cancelled`
// one that KWin stopped drawing while its picture was taken (unmapped).
struct Shot {
    Bitmap bitmap;               // BGRA
    bool premultiplied = false;  // colour already multiplied by alpha
    std::string error;
    bool gone = false;
    bool cancelled = false;
    bool ok() const { return error.empty(); }
};

// The area of the workspace at `area`, every window in it, at logical size.
Shot captureArea(const Box& area);

// The screen KWin names `name`, at logical size; `expected` is its
// rectangle as last announced, for the buffer (any size KWin sends counts).
Shot captureScreen(const std::string& name, const Box& expected);

// Each window's own picture (covered parts included, decorations included),
// at logical size, asked for all at once; one Shot per uuid in order.
std::vector<Shot> captureWindows(const std::vector<std::string>& uuids);

}  // namespace helper::kwin
