// dlopen-based module loading (see loader.h).
#include "modules/loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>

namespace helper::modules {
namespace {

std::string executableDirectory() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    std::string exe(path, static_cast<size_t>(n));
    return exe.substr(0, exe.rfind('/'));
}

const void* open(const char* name) {
    std::string dir = executableDirectory();
    std::string file = std::string("libhelper-") + name + ".so";
    void* handle = dlopen((dir + "/" + file).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    using Entry = const void* (*)();
    std::string symbol = std::string("helper_module_") + name;
    if (auto entry = reinterpret_cast<Entry>(dlsym(handle, symbol.c_str()))) return entry();
    dlclose(handle);
    return nullptr;
}

}  // namespace

const void* moduleTable(const char* name) {
    static std::mutex mutex;
    static std::map<std::string, const void*> opened;
    std::lock_guard lock(mutex);
    auto it = opened.find(name);
    if (it == opened.end()) it = opened.emplace(name, open(name)).first;
    return it->second;
}

}  // namespace helper::modules
