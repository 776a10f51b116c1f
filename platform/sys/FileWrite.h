// Writing files: a whole buffer to a file descriptor, and a file replaced in one step.
// Thread safe.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform {

// Writes every byte of `bytes` to `fd`, going on after interruptions and short writes.
// False (errno set) when a write fails.
bool WriteAllBytes(int fd, std::string_view bytes);

// The mode of a replacing file: `bits` exactly (exact), or `bits` less the process's
// umask, as a new file gets them.
struct ReplaceMode {
    mode_t bits = 0600;
    bool exact = true;
};

// How a replacement went. Until the rename the old file stands untouched and the
// temporary file is removed again; after it the new content is in place.
struct ReplaceOutcome {
    enum class Step { Done, Create, Write, Rename, SyncFolder };
    Step failedAt = Step::Done;
    int error = 0;   // errno of the failed step
    bool Ok() const { return failedAt == Step::Done; }
    // The new content is in place (perhaps not yet on disk, when the folder's sync failed).
    bool Replaced() const { return failedAt == Step::Done || failedAt == Step::SyncFolder; }
};

// Replaces the file at `path` with `bytes` in one step: a new file beside it
// ("<path>.tmp-" and six letters or digits, TempFileInfix), written and synced, renamed
// over `path`, then the folder synced, so that a crash leaves the old content or the new,
// never a part. `path` names the file itself (no link is followed here).
ReplaceOutcome ReplaceFileInOneStep(const std::string& path, std::string_view bytes, ReplaceMode mode = {});

// The temporary files of ReplaceFileInOneStep are "<path>" + kTempFileInfix + 6 characters.
inline constexpr std::string_view kTempFileInfix = ".tmp-";
inline constexpr size_t kTempFileRandomChars = 6;

} // namespace platform
