// The co-process loop: one JSON request line in, one {"out":…} line out.
#pragma once

#include <cstdio>

#include "frontend/dispatch.h"

namespace helper {

// Turns the main run loop (GLib's default main context, where D-Bus and
// accessibility event sources attach) for 10 ms.
void turnRunLoop();

// Answers every line of `in` on `out` until `in` ends. Returns false when
// `out` can no longer be written (the reader went away).
bool coprocessLoop(std::FILE* in, std::FILE* out, const Handlers& handlers);

// The reply line for one reply string, without its line feed.
std::string replyLine(const std::string& reply);

}  // namespace helper
