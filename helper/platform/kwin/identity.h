// KWin's windows as the identity resolver sees them, and which of them a
// picture leaves out. A window is judged by every identity it has been
// seen with in this process (a window that changes its app id keeps the
// ones it had), by those of its process's other windows and by those of
// the windows up its transient-for chain.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "capture/shot.h"
#include "platform/apps.h"
#include "platform/identity/exclusion.h"
#include "platform/identity/resolver.h"
#include "platform/kwin/snapshot.h"

namespace helper::kwin {

// The facts KWin reports of a window.
platform::identity::WindowFacts factsOf(const KWinWindow& window);

// The application the window is named by; nothing when nothing is known.
std::optional<platform::RunningApp> applicationOf(const KWinWindow& window);

// Every window of `snapshot` with its identities, in the snapshot's order.
// Each call also remembers them, for the next.
std::vector<platform::identity::JudgedWindow> judgedWindows(const Snapshot& snapshot);

// Adds the identities `changed` reports (windows as KWin reported them
// when their names changed) to those each window is remembered by.
void remember(const std::vector<KWinWindow>& changed);

// The windows of `snapshot` that `excluded` leaves out; empty when it is.
std::function<bool(const KWinWindow&)> exclusionOf(const Snapshot& snapshot,
                                                   const capture::Excluded& excluded);

}  // namespace helper::kwin
