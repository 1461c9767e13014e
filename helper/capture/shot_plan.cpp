// Target choice, picture size, file names and reply texts of a screenshot.
#include "capture/shot_plan.h"

#include <cmath>

#include "capture/hides.h"
#include "frontend/json.h"

namespace helper::capture {

Mode modeOf(const std::string& mode) {
    if (mode == "window") return Mode::Window;
    if (mode == "all") return Mode::All;
    return Mode::Main;
}

Plan planShot(Mode mode, std::int64_t wid, const std::vector<std::string>& hide,
              const Content& content) {
    Plan plan;
    auto hidden = [&](const App& app) { return hides(hide, app.bundleId, app.name); };

    if (mode == Mode::Window) {
        // Window numbers are unsigned 32-bit: a negative wid or one above the
        // range matches no window.
        const Window* found = nullptr;
        for (const Window& w : content.windows)
            if (static_cast<std::int64_t>(w.id) == wid) {
                found = &w;
                break;
            }
        if (!found) {
            plan.diagnostic = noWindowLine(wid);
            return plan;
        }
        auto hiddenAt = [&](std::size_t app) {
            return app < content.apps.size() && hidden(content.apps[app]);
        };
        if (found->app && hiddenAt(*found->app)) return plan;
        for (std::size_t app : found->judgedBy)
            if (hiddenAt(app)) return plan;
        plan.targets.push_back({Target::Kind::Window, found->id});
        return plan;
    }

    for (std::size_t i = 0; i < content.apps.size(); ++i)
        if (hidden(content.apps[i])) plan.excludedApps.push_back(i);
    for (const Display& d : content.displays) {
        if (mode == Mode::All) {
            if (plan.targets.size() == kMaxDisplays) break;
            plan.targets.push_back({Target::Kind::Display, d.id});
        } else if (d.id == content.mainDisplay) {
            plan.targets.push_back({Target::Kind::Display, d.id});
        }
    }
    return plan;
}

PixelSize pictureSize(double width, double height, float scale) {
    double w = width * static_cast<double>(scale);
    double h = height * static_cast<double>(scale);
    if (h > 1080) {
        w = w * 1080 / h;
        h = 1080;
    }
    // Sizes that are not finite or do not fit 64 bits cannot be captured;
    // they clamp to the smallest picture rather than overflow.
    auto side = [](double v) -> std::int64_t {
        if (!std::isfinite(v) || v >= 9.2e18) return 2;
        auto t = static_cast<std::int64_t>(std::trunc(v));
        return t < 2 ? 2 : t;
    };
    return {side(w), side(h)};
}

std::string targetPath(const std::string& base, std::size_t position) {
    if (position == 0) return base + ".jpg";
    return base + "_" + std::to_string(position + 1) + ".jpg";
}

std::string contentFailedLine(const std::string& description) {
    return "shot: 화면 목록 실패 " + description + "\n";
}

std::string noWindowLine(std::int64_t wid) {
    return "shot: 창 " + std::to_string(wid) + " 없음\n";
}

std::string captureFailedLine(const std::string& description) {
    return "shot: 캡처 실패 " + description + "\n";
}

std::string shotReply(const std::vector<std::string>& paths) {
    Json array = Json::array();
    for (const std::string& p : paths) array.push_back(p);
    return json(array);
}

}  // namespace helper::capture
