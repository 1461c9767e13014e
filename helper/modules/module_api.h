// The entry tables of the command modules. Commands whose libraries are
// costly to load (FFmpeg, Tesseract, Evolution Data Server, GTK) live in
// shared modules that the executable opens on first use, so that a one-shot
// `helper idle` does not pay 80 ms of dynamic linking for libraries it never
// calls. Each module exports one C function returning its table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace helper::modules {

using Arguments = std::vector<std::string>;

struct Archive {
    std::string (*pack)(const std::string& out, const Arguments& images);
    std::string (*unpack)(const std::string& mov, std::int64_t index, const std::string& out);
};

struct Ocr {
    std::string (*ocr)(const Arguments& images);
};

struct Calendar {
    std::string (*calendar)(const std::string& day);
    std::string (*icon)(const std::string& bundle, const std::string& path);
};

}  // namespace helper::modules

// Defined once in each module; the executable looks them up by name.
#define HELPER_MODULE_ENTRY(name, Table) extern "C" const Table* helper_module_##name()
