// The program's GNOME Shell extension, spoken to over the session bus (on
// the Shell's own connection, org.gnome.Shell, at /local/quenlarch/Helper):
// the Shell's windows and monitors, and pictures the Shell composes from the
// windows the program admits. Every call is bounded in time; every reply is
// checked against its type and every picture's size against its bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "capture/image.h"
#include "platform/gnome/shell_windows.h"

namespace helper::gnome {

// The protocol this program speaks; the extension answers with its own.
inline constexpr std::uint32_t kProtocol = 2;

// Why a call brought nothing, as a readable cause, and of which kind:
// GNOME Shell itself no longer answers on the bus (another desktop may have
// taken over); the Shell answers but the extension cannot serve this program
// (not enabled, another version, this program refused); or one call failed.
struct Failure {
    enum class Kind { ShellGone, Unusable, Failed };
    std::string cause;
    Kind kind = Kind::Failed;
};

template <class T>
using Result = std::variant<T, Failure>;

// The cause given when the Shell answers but the extension does not.
inline constexpr const char* kNotEnabled = "the GNOME Shell extension is not enabled";

// Whether GNOME Shell owns its name on the session bus.
bool shellOnBus();

struct Hello {
    std::uint32_t protocol = 0;
    bool admitted = false;  // whether the extension serves this process
};

// The extension's greeting (asked of any caller).
Result<Hello> hello();

// Nothing when the extension is there, speaks this protocol and serves
// this process; otherwise the cause.
std::optional<Failure> usable();

Result<ShellListing> listWindows();

// A picture the Shell painted, the ids of the windows painted on it, and
// every window as it was when the picture was painted (`atPaint` holds no
// monitors).
struct Painted {
    Bitmap bitmap;
    std::vector<std::uint32_t> painted;
    ShellListing atPaint;
};

// Monitor `monitor` (an index into the listing's monitors) painted from the
// background and the shown windows whose ids `windows` holds (every shown
// window when `everyWindow`).
Result<Painted> displayPicture(int monitor, bool everyWindow,
                               const std::vector<std::uint32_t>& windows);

// One window's own picture, cut to its frame.
Result<Painted> windowPicture(std::uint32_t window);

}  // namespace helper::gnome
