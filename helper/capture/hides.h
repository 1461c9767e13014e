// hides: whether the exclusion rules of a screenshot leave one application
// out, judged by its bundle identifier and its name.
#pragma once

#include <string>
#include <vector>

namespace helper {

// Each rule is a leading character that selects its kind and a pattern:
//   "=ID"    the lower-cased bundle identifier equals the lower-cased ID;
//   "~PART"  the compact identifier (lower-cased, without ".-_ ") contains
//            the lower-cased, non-empty PART;
//   "@NAME"  the lower-cased application name equals the lower-cased NAME;
//   "!id"    protects the application whose lower-cased bundle identifier
//            is exactly "id" as written, whatever other rules say.
// Any other rule means nothing. Texts compare up to canonical equivalence.
bool hides(const std::vector<std::string>& rules, const std::string& bundle,
           const std::string& name);

// False only when `hides` is false for every application under these rules,
// so a caller may skip finding out which applications own what. (A rule
// whose first character is "=", "@" or "~" followed by a pattern may hide.)
bool mayHide(const std::vector<std::string>& rules);

}  // namespace helper
