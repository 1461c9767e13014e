// shot: lists what can be captured, chooses the targets, captures them one
// after another on a worker thread and writes each picture as a JPEG file.
#include "capture/shot.h"

#include <unistd.h>

#include "capture/hides.h"
#include "frontend/bridge.h"
#include "platform/desktop/backend.h"

namespace helper {
namespace capture {

std::vector<std::string> captureAndWrite(Mode mode, std::int64_t wid, const std::string& base,
                                         const std::vector<std::string>& hide,
                                         const ShotServices& services) {
    // A name holding NUL names no file (the system would cut it short):
    // nothing could be written, so nothing is captured either.
    if (base.find('\0') != std::string::npos) return {};
    auto listed = services.content();
    if (auto* error = std::get_if<std::string>(&listed)) {
        services.diagnostic(contentFailedLine(*error));
        return {};
    }
    const Content& content = std::get<Content>(listed);
    Plan plan = planShot(mode, wid, hide, content);
    if (plan.diagnostic) {
        services.diagnostic(*plan.diagnostic);
        return {};
    }
    // Display pictures are composed from the windows present at capture
    // time, so the rules are applied to each window's application then, not
    // only to the applications listed a moment earlier.
    Excluded excluded;
    if (mayHide(hide))
        excluded = [&hide](const App& app) { return hides(hide, app.bundleId, app.name); };
    std::vector<std::string> written;
    for (std::size_t i = 0; i < plan.targets.size(); ++i) {
        auto picture = services.capture(plan.targets[i], excluded);
        if (auto* error = std::get_if<std::string>(&picture)) {
            services.diagnostic(captureFailedLine(*error));
            continue;
        }
        // Written before the next capture, which may reuse lent pixels.
        std::string path = targetPath(base, i);
        if (services.writeJPEG(std::get<Picture>(picture), path)) written.push_back(path);
    }
    return written;
}

}  // namespace capture

namespace {

void writeDiagnostic(const std::string& line) {
    // One write per line, so lines from concurrent writers never interleave.
    ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
}

}  // namespace

std::string shot(const std::string& mode, std::int64_t wid, const std::string& base,
                 const std::vector<std::string>& hide) {
    capture::Mode m = capture::modeOf(mode);
    const desktop::Backend& desktop = desktop::current();
    capture::ShotServices services{
        .content = [m, &hide, &desktop]() -> std::variant<capture::Content, std::string> {
            // Display pictures list their windows again when they are
            // taken, so only a window picture needs them (and their owners
            // only when a rule may refuse it).
            bool windows = m == capture::Mode::Window;
            return desktop.shareableContent({.windows = windows,
                                             .owners = windows && mayHide(hide),
                                             .forDisplayPictures = !windows});
        },
        .capture =
            [&desktop](const capture::Target& target, const capture::Excluded& excluded) {
                return desktop.capture(target, excluded);
            },
        .writeJPEG =
            [](const capture::Picture& picture, const std::string& path) {
                if (picture.image) return helper::writeJPEG(picture.image, path, 0.72);
                return helper::writeJPEG(picture.lent, path, 0.72);
            },
        .diagnostic = writeDiagnostic,
    };
    auto paths = waitFor<std::vector<std::string>>(
        [&] { return capture::captureAndWrite(m, wid, base, hide, services); });
    return capture::shotReply(paths);
}

}  // namespace helper
