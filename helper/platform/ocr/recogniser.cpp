// The text recogniser on Tesseract 5.
#include "platform/ocr/recogniser.h"

#include <dlfcn.h>
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <mutex>

namespace helper::recognition {

struct Engine::Api {
    tesseract::TessBaseAPI tess;
};

Engine::Engine(std::unique_ptr<Api> api) : api_(std::move(api)) {}

Engine::~Engine() {
    if (api_) api_->tess.End();
}

namespace {

// Tesseract spreads each line over an OpenMP team. That buys no speed (the
// work per region is small) and costs dearly on a busy machine: the team's
// threads spin while they wait for each other, and one screenshot took 14
// times longer under load than with a single thread. Turning every parallel
// region into a one-thread region leaves the parallelism to the command,
// which recognises bands and images on separate engines. The setting belongs
// to the calling thread (threads the program starts begin with the
// defaults), so every recognising thread makes it. Tesseract brings the
// OpenMP runtime along; when it was built without one, there is nothing to do.
void keepTesseractSingleThreaded() {
    using SetLevels = void (*)(int);
    static const SetLevels set = [] {
        void* runtime = dlopen("libgomp.so.1", RTLD_NOW | RTLD_NOLOAD);
        if (!runtime) return SetLevels{};
        // The runtime stays loaded with Tesseract; dropping this extra
        // reference leaves the symbol valid.
        auto found = reinterpret_cast<SetLevels>(dlsym(runtime, "omp_set_max_active_levels"));
        dlclose(runtime);
        return found;
    }();
    if (set) set(0);
}

}  // namespace

std::unique_ptr<Engine> Engine::load() {
    // Both libraries print warnings and progress on standard error unless
    // told otherwise. Tesseract's go to debug_file: set before Init for what
    // loading prints (missing models), and passed to Init, which resets it.
    setMsgSeverity(L_SEVERITY_NONE);
    auto api = std::make_unique<Api>();
    api->tess.SetVariable("debug_file", "/dev/null");
    std::vector<std::string> names{"debug_file"}, values{"/dev/null"};
    if (api->tess.Init(nullptr, "kor+eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values,
                       false) != 0)
        return nullptr;
    // Pictures are read as one block of lines top to bottom (or one line):
    // the page layout analysis splits screens into columns and scrambles the
    // reading order.
    api->tess.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
    return std::unique_ptr<Engine>(new Engine(std::move(api)));
}

std::vector<std::string> Engine::lines(const GreyImage& image, int top, int bottom, bool oneLine,
                                       int* confidence) {
    std::vector<std::string> lines;
    if (confidence) *confidence = 0;
    top = std::max(top, 0);
    bottom = std::min(bottom, image.height);
    if (image.width <= 0 || bottom <= top) return lines;
    keepTesseractSingleThreaded();
    tesseract::TessBaseAPI& tess = api_->tess;
    tess.SetPageSegMode(oneLine ? tesseract::PSM_SINGLE_LINE : tesseract::PSM_SINGLE_BLOCK);
    tess.SetImage(image.pixels.data() + std::size_t(top) * image.width, image.width, bottom - top,
                  1, image.width);
    // A screen has no physical resolution; this value keeps the engine from
    // guessing one (and saying so) from the picture.
    tess.SetSourceResolution(96);
    if (tess.Recognize(nullptr) != 0) {
        tess.Clear();
        return lines;
    }
    if (confidence) *confidence = tess.MeanTextConf();
    std::unique_ptr<tesseract::ResultIterator> it(tess.GetIterator());
    if (it) {
        do {
            std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
            if (!text) continue;
            // A line ends in a line feed, and the last line of a paragraph
            // in a second one: both belong to the layout, not the text.
            std::string line(text.get());
            while (!line.empty() && line.back() == '\n') line.pop_back();
            lines.push_back(std::move(line));
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    tess.Clear();
    return lines;
}

namespace {

// Loaded engines not in use. The shelf is never destroyed: Tesseract keeps
// the dictionaries its engines share in a cache of its own, which it tears
// down at exit before a shelf destroyed at exit would end its engines. Ending
// an engine then touches the torn-down cache, and the dictionaries the
// cache let go of are left behind unreachable. Engines that live until the
// process ends keep the dictionaries reachable and leave the cache alone.
std::mutex shelfLock;
auto& shelf = *new std::vector<std::unique_ptr<Engine>>;

}  // namespace

void withEngine(const std::function<void(Engine*)>& work) {
    std::unique_ptr<Engine> engine;
    {
        std::lock_guard<std::mutex> lock(shelfLock);
        if (!shelf.empty()) {
            engine = std::move(shelf.back());
            shelf.pop_back();
        }
    }
    if (!engine) engine = Engine::load();
    work(engine.get());
    if (!engine) return;
    std::lock_guard<std::mutex> lock(shelfLock);
    shelf.push_back(std::move(engine));
}

}  // namespace helper::recognition
