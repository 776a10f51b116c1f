// LastErrorText: what QdGetLastError hands out.
#pragma once

#include "platform/sys/Mutex.h"
#include "linkservice/LockOrder.h"

namespace quaylink {

// The text of the last failure of a library operation: empty at first, replaced by each
// later failure, never cleared. Every function is thread safe.
class LastErrorText {
public:
    // `text` is one of the library's own literals: it lives as long as the library.
    void Set(const char* text) EXCLUDES(lock_);
    // Copies the text, cut to size - 1 characters and NUL padded; nothing for size < 1.
    void CopyTo(char* buf, int size) EXCLUDES(lock_);

private:
    platform::Mutex lock_{lockorder::kLastError};
    const char* text_ GUARDED_BY(lock_) = "";
};

} // namespace quaylink
