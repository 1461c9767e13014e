#include "platform/atspi/libdbus.h"

#include <dlfcn.h>

namespace helper::platform::atspi {

const LibDbus* libdbus() {
    static const LibDbus* loaded = []() -> const LibDbus* {
        // Stays open for the rest of the process: connections live as long.
        void* library = dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
        if (!library) return nullptr;
        static LibDbus table;
#define HELPER_LIBDBUS_RESOLVE(name)                                                    \
    table.name = reinterpret_cast<decltype(table.name)>(dlsym(library, "dbus_" #name)); \
    if (!table.name) return nullptr;
        HELPER_LIBDBUS_FUNCTIONS(HELPER_LIBDBUS_RESOLVE)
#undef HELPER_LIBDBUS_RESOLVE
        return &table;
    }();
    return loaded;
}

}  // namespace helper::platform::atspi
