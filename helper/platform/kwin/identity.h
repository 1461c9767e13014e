// Which of KWin's windows belong to an excluded application. A window may
// be known under two identities: its process's running application, and the
// desktop entry KWin matched to the window; either being excluded leaves it
// out, and with it every other window of the same process (popups, dialogs).
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "capture/shot.h"
#include "platform/apps.h"
#include "platform/kwin/snapshot.h"

namespace helper::kwin {

// The running application of the window's process, found with the window's
// own clues (its app id and class); nothing without a live process.
std::optional<platform::RunningApp> applicationOf(const KWinWindow& window);

// Every identity the window could be judged by, as the rules see them.
std::vector<capture::App> identitiesOf(const KWinWindow& window);

// The windows of `snapshot` that `excluded` leaves out, as a test on one
// window: by process, and by the window's own identity for windows whose
// process is unknown.
std::function<bool(const KWinWindow&)> exclusionOf(const Snapshot& snapshot,
                                                   const capture::Excluded& excluded);

}  // namespace helper::kwin
