/*
 * Keeps a pointer to the latest error text and copies it out under the lock that guards its
 * replacement.
 */
#include "linkservice/LastErrorText.h"

#include <cstddef>
#include <cstring>

namespace quaylink {

using platform::MutexLock;

void LastErrorText::Set(const char* text)
{
    MutexLock g(lock_);
    text_ = text ? text : "";
}

void LastErrorText::CopyTo(char* buf, int size)
{
    if (buf == nullptr || size < 1)
        return;
    MutexLock g(lock_);
    const size_t room = size_t(size) - 1;
    const size_t length = std::strlen(text_);
    // For "Send failed!" and size 5, room is 4: "Send" and one NUL.
    const size_t n = length < room ? length : room;
    std::memcpy(buf, text_, n);
    std::memset(buf + n, 0, size_t(size) - n);
}

} // namespace quaylink
