// Process entry: the two modes and the usage text.
#pragma once

namespace helper {

extern const char kUsage[];
// The program's version, "MAJOR.MINOR.PATCH", as `helper --version` prints it.
extern const char kVersion[];

// Runs the program on the process arguments and returns the exit status.
int entry(int argc, char** argv);

}  // namespace helper
