// Which windows a picture leaves out, judged across windows: a window goes
// when any of its identities is excluded, when any identity of another
// window of its process is (dialogs and popups of an excluded application
// name themselves differently), or when a window up its transient-for chain
// goes (a file chooser another process shows for it). Pure.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "capture/shot.h"

namespace helper::platform::identity {

struct JudgedWindow {
    std::string key;           // as in WindowFacts
    pid_t pid = 0;             // the trusted owner pid; 0 when unknown
    std::string transientFor;  // key of its parent; empty when none
    std::vector<capture::App> identities;
};

// Every identity window `index` is judged by: its own, those of every
// window of its process, and those of each window up its transient-for
// chain (with their processes' windows), each once.
std::vector<capture::App> judgedIdentities(const std::vector<JudgedWindow>& windows,
                                           std::size_t index);

// For each window, whether `excluded` leaves it out; all false when
// `excluded` is empty.
std::vector<bool> leftOut(const std::vector<JudgedWindow>& windows,
                          const capture::Excluded& excluded);

}  // namespace helper::platform::identity
