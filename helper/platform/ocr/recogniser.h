// The text recogniser: Tesseract's LSTM engine with the Korean and English
// models, kept loaded for the life of the process.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "text/ocr_prepare.h"

namespace helper::recognition {

// One loaded engine. Not thread-safe: one thread uses it at a time.
class Engine {
  public:
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Loads "kor+eng"; null when the models cannot be loaded.
    static std::unique_ptr<Engine> load();

    // The text lines of rows [top, bottom) of `image` in reading order, each
    // without a line terminator; empty when nothing was recognised or
    // recognition failed. `confidence` gets the mean word confidence (0 to
    // 100). `oneLine` reads the rows as a single line instead of a block.
    std::vector<std::string> lines(const GreyImage& image, int top, int bottom,
                                   bool oneLine = false, int* confidence = nullptr);

  private:
    struct Api;
    explicit Engine(std::unique_ptr<Api> api);
    std::unique_ptr<Api> api_;
};

// Runs `work` with an engine borrowed from the process-wide set, loading a
// new one only when every loaded engine is in use, and puts it back after.
// `work` gets null when no engine can be loaded.
void withEngine(const std::function<void(Engine*)>& work);

}  // namespace helper::recognition
