// Writing a whole buffer to a file descriptor. Thread safe.
#pragma once

#include <string_view>

namespace platform {

// Writes every byte of `bytes` to `fd`, going on after interruptions and short writes.
// False (errno set) when a write fails.
bool WriteAllBytes(int fd, std::string_view bytes);

} // namespace platform
