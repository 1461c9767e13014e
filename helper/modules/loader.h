// Opening command modules at run time.
#pragma once

namespace helper::modules {

// The entry table of module `name` (file libhelper-NAME.so), or nullptr when
// it cannot be opened. Modules are looked for beside the executable only, in
// the build tree and installed alike (a bundle copies the directory as it
// is), never on the library search path. A module is opened
// once and stays loaded; all its symbols are bound at load time, so a
// module that does not fit the executable fails to open instead of failing
// in the middle of a command.
const void* moduleTable(const char* name);

template <class Table>
const Table* module(const char* name) {
    return static_cast<const Table*>(moduleTable(name));
}

}  // namespace helper::modules
