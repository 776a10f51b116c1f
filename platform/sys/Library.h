// Loading a shared library by absolute path and looking up its functions by name.
#pragma once

#include <string>

namespace platform {

// Opens the library at `path` (an absolute path; no search of the library path).
// Returns an opaque handle or null. Thread safe.
void* LoadLibraryAt(const std::string& path);

// The address of `name` in `handle`, or null. Thread safe.
void* FindFunction(void* handle, const char* name);

// Closes a handle from LoadLibraryAt.
void FreeLibraryHandle(void* handle);

// Directory of the running program, without a trailing slash.
std::string ProgramDirectory();

} // namespace platform
