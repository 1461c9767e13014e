// Microphone and speech-recognition status on Linux.
#include <dirent.h>
#include <unistd.h>

#include <string>

#include "platform/status.h"

namespace helper::platform {

// An ALSA capture device node (pcmC<card>D<device>c) stands for a
// microphone; whether this process may open it is the file's access right.
// Checking the right instead of opening the device never disturbs a program
// that is recording.
Authorization microphoneAuthorization() {
    DIR* dir = opendir("/dev/snd");
    if (!dir) return kNotDetermined;
    bool found = false, allowed = false;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name.rfind("pcmC", 0) != 0 || name.back() != 'c') continue;
        found = true;
        if (access(("/dev/snd/" + name).c_str(), R_OK | W_OK) == 0) allowed = true;
    }
    closedir(dir);
    if (!found) return kNotDetermined;
    return allowed ? kAuthorized : kDenied;
}

// Linux has no system speech-recognition service whose use is authorised.
Authorization speechAuthorization() { return kNotDetermined; }

}  // namespace helper::platform
