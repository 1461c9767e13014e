// The browser address reader: the address the frontmost browser shows,
// searched for in the accessibility tree of its focused window.
#pragma once

#include <sys/types.h>

#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "foreground/attr.h"

namespace helper {

// Search bounds: the focused window is depth 0; elements at the deepest
// depth are examined but not expanded.
constexpr int kWebMaxDepth = 14;
constexpr int kWebMaxElements = 800;
constexpr std::size_t kWebMaxNotes = 12;
// Bounds of the diagnostic line, whatever names an application gives its
// fields: each note's text and the whole line (line feed included).
constexpr std::size_t kWebMaxNoteBytes = 200;
constexpr std::size_t kWebMaxLineBytes = 4096;

// Writes one diagnostic line (the bytes include the line feed).
using DiagnosticWriter = std::function<void(const std::string& line)>;

// The address, or empty text. `on` and `miss` are the process-wide sets of
// browser processes on which manual accessibility was switched on and for
// which the diagnostic line was written; this only adds to them.
std::string webURL(ax::AXTree& tree, ax::Element app, pid_t pid, std::set<pid_t>& on,
                   std::set<pid_t>& miss, const DiagnosticWriter& writeDiagnostic);

// An address-field value cleaned into an address: trimmed of tabs and space
// separators at both ends; empty when nothing is left or a space remains
// inside; "https://" put in front when it names no scheme.
std::string addressFromFieldValue(std::string_view value);

// Lower-cases by the Unicode mapping, independent of the user's locale.
std::string lowerCased(std::string_view utf8);

// Writes `line` to standard error in one write.
void writeToStandardError(const std::string& line);

}  // namespace helper
