#include "platform/sys/Library.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace platform {

void* LoadLibraryAt(const std::string& path)
{
    if (path.empty() || path[0] != '/')
        return nullptr;
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* FindFunction(void* handle, const char* name)
{
    if (!handle || !name)
        return nullptr;
    return dlsym(handle, name);
}

void FreeLibraryHandle(void* handle)
{
    if (handle)
        dlclose(handle);
}

std::string ProgramDirectory()
{
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    std::string path(buf, static_cast<size_t>(n));
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

} // namespace platform
