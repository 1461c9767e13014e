// Browser identifiers and the per-process browser sets.
#include "foreground/browsers.h"

namespace helper {

const std::set<std::string>& BROWSERS() {
    // Each browser under every name it installs as. The first twelve are
    // the platform-neutral identifiers the desktop application knows; on
    // Linux an application is known by its desktop-entry id, so the ids of
    // the same browsers' Debian/vendor packages (.desktop file names) and
    // Flatpak application ids follow, plus Chromium, the open build of the
    // Chrome family that Linux distributions ship.
    static const std::set<std::string> browsers = {
        "com.apple.Safari",
        "com.apple.SafariTechnologyPreview",
        "com.google.Chrome",  // also Chrome's Flatpak id
        "com.google.Chrome.canary",
        "company.thebrowser.Browser",
        "com.brave.Browser",  // also Brave's Flatpak id
        "com.microsoft.edgemac",
        "com.naver.Whale",
        "com.operasoftware.Opera",
        "com.vivaldi.Vivaldi",  // also Vivaldi's Flatpak id
        "org.mozilla.firefox",  // also Firefox's Flatpak id
        "app.zen-browser.zen",
        // Firefox: Mozilla's and Debian's packages (firefox.desktop,
        // firefox-esr.desktop).
        "firefox",
        "firefox-esr",
        // Chrome: Google's packages, stable and the beta/dev channels.
        "google-chrome",
        "google-chrome-beta",
        "google-chrome-unstable",
        // Brave's package.
        "brave-browser",
        // Edge: Microsoft's package and its Flatpak.
        "microsoft-edge",
        "com.microsoft.Edge",
        // Vivaldi's package.
        "vivaldi-stable",
        // Opera's package and its Flatpak.
        "opera",
        "com.opera.Opera",
        // Whale's package.
        "naver-whale",
        // Zen's Flatpak.
        "app.zen_browser.zen",
        // Chromium: Debian's package, Ubuntu's older name, and the Flatpak.
        "chromium",
        "chromium-browser",
        "org.chromium.Chromium",
    };
    return browsers;
}

std::set<pid_t>& webOn() {
    static std::set<pid_t> pids;
    return pids;
}

std::set<pid_t>& webMiss() {
    static std::set<pid_t> pids;
    return pids;
}

void initBrowserSets() {
    BROWSERS();
    webOn().clear();
    webMiss().clear();
}

}  // namespace helper
