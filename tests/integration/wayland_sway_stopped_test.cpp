// sway stopped under the program (inside WAYLAND_BACKEND=sway
// scripts/with-wayland.sh): every command still answers in time, and the
// next one after it continues finds it again.
#include <cstdlib>
#include <string>

#include "integration/stopped_peer.h"

TEST(SwayStopped, CommandsAnswerInTimeAndTheCompositorIsFoundAgain) {
    const char* compositor = std::getenv("HELPER_WAYLAND_COMPOSITOR");
    if (!compositor || std::string(compositor) != "sway")
        GTEST_SKIP() << "needs WAYLAND_BACKEND=sway scripts/with-wayland.sh";
    stopped_peer::answersWhileStopped(stopped_peer::waylandCompositor());
}
