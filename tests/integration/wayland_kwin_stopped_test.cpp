// KWin stopped under the program (inside WAYLAND_BACKEND=kwin
// scripts/with-wayland.sh): every command still answers in time, and the
// next one after it continues finds it again.
#include <cstdlib>
#include <string>

#include "integration/stopped_peer.h"

TEST(KWinStopped, CommandsAnswerInTimeAndTheCompositorIsFoundAgain) {
    const char* compositor = std::getenv("HELPER_WAYLAND_COMPOSITOR");
    if (!compositor || std::string(compositor) != "kwin")
        GTEST_SKIP() << "needs WAYLAND_BACKEND=kwin scripts/with-wayland.sh";
    stopped_peer::answersWhileStopped(stopped_peer::waylandCompositor());
}
