// Writing a whole file so that readers see the old file or the new one,
// never a part.
#pragma once

#include <string>

namespace helper::platform::icons {

// Writes `bytes` to a temporary file in the directory of `path` and renames
// it over `path`. Creates no directory; on any failure nothing is left
// behind and an existing file stays as it was. The new file gets the usual
// permissions (0666 less the umask).
bool replaceFile(const std::string& path, const std::string& bytes);

}  // namespace helper::platform::icons
