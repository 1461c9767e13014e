// Browser identifiers and the per-process browser sets.
#include "foreground/browsers.h"

namespace helper {

const std::set<std::string>& BROWSERS() {
    static const std::set<std::string> browsers = {
        "com.apple.Safari",
        "com.apple.SafariTechnologyPreview",
        "com.google.Chrome",
        "com.google.Chrome.canary",
        "company.thebrowser.Browser",
        "com.brave.Browser",
        "com.microsoft.edgemac",
        "com.naver.Whale",
        "com.operasoftware.Opera",
        "com.vivaldi.Vivaldi",
        "org.mozilla.firefox",
        "app.zen-browser.zen",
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
