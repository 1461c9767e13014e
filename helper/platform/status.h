// What the status commands (perm, reqscreen, idle) ask of the system. Each
// answer is a plain value; the rules that turn them into replies live in the
// front end.
#pragma once

namespace helper::platform {

// Authorisation status numbers, as the permission reply's rules read them.
enum Authorization : int {
    kNotDetermined = 0,
    kRestricted = 1,
    kDenied = 2,
    kAuthorized = 3,
    kWriteOnly = 4,
};

// The screen can be read: the X display opens and its root window answers.
bool screenCaptureAllowed();

// Asks for screen access. X11 has no prompt, so this is the same check.
bool requestScreenCapture();

// The accessibility interface may be used: the AT-SPI bus answers and
// accessibility is switched on.
bool accessibilityTrusted();

// Switches accessibility on for the whole session (org.a11y.Status
// IsEnabled), starting the session's accessibility bus when it is not
// running, and answers as accessibilityTrusted() does once the registry
// answers (waiting a moment for it). The switch lasts beyond this process:
// the caller asks the user first.
bool requestAccessibility();

Authorization calendarAuthorization();
Authorization microphoneAuthorization();
Authorization speechAuthorization();

// Seconds since the user's last input event of any kind.
double secondsSinceLastInput();

}  // namespace helper::platform
