// The upgrade password: a setting of the program, kept as a salted slow hash (Argon2id)
// in a file of its own beside the program, readable by its owner only. Only while no
// file of that name exists at all is the expected password the factory default; any
// other thing in its place (a link, a folder, a FIFO, a file others may read or write,
// one of another user, a damaged hash, a hash that asks for more work than the tool
// sets) refuses every password. So does a folder that someone else could write in (and
// so remove the file and bring the default back): the folder must belong to the
// program's user or to root and give group and others no write permission, sticky bit
// or not, as ssh requires of the folders above a key. A typed password is compared only through the hash and
// wiped once compared; it is never logged, shown or stored.
// Thread safe.
#pragma once

#include <cstdint>
#include <string>

namespace console {

// File name of the hash, beside the program.
inline constexpr const char* kUpgradePasswordFileName = "UpgradePassword.hash";

// "<directory>/UpgradePassword.hash".
std::string UpgradePasswordPathIn(const std::string& directory);

// Where the program looks; set by the main window's start-up. UI thread.
extern std::string UpgradePasswordPath;

enum class PasswordCheck {
    Accepted,
    Refused,      // another text (upper and lower case differ)
    Unreadable,   // something is in the file's place that cannot be trusted: nothing is accepted
};

// Why the thing in the hash file's place cannot be used.
struct PasswordFileFault {
    enum class Kind : uint8_t {
        None,
        SymbolicLink,
        Directory,
        NotRegular,   // FIFO, device or socket
        WrongOwner,   // `owner`: its owner's user id
        TooOpen,      // `mode`: its permission bits
        Unreadable,   // `detail`: the system's reason
        NoHash,       // empty, cut short, edited, another kind of hash
        CostTooHigh,  // `detail`: its "m=..,t=..,p=.."
        // The file's folder (`folder`), whatever the file:
        FolderWrongOwner,   // `owner`: neither the program's user nor root
        FolderTooOpen,      // `mode`: group or others may write in it
        FolderUnreadable,   // `detail`: the system's reason why it cannot be examined
    };
    Kind kind = Kind::None;
    uint32_t owner = 0;
    uint32_t mode = 0;
    std::string detail;
    std::string folder;   // the folder examined (links followed), for the folder kinds
};

// True for the kinds that are about the file's folder.
bool IsFolderFault(const PasswordFileFault& fault);

// One sentence for the operator's box (UTF-8) saying what is wrong and what to do.
std::string DescribeFault(const PasswordFileFault& fault, bool chinese);

// Whether the folder of `path` keeps the file safe: the folder itself, links followed
// to the folder they name, owned by the program's user or by root, with no write
// permission for group or others (a sticky bit does not make up for one). Kind::None
// when it does.
PasswordFileFault CheckPasswordFolder(const std::string& path);

// What is at `path`: nothing at all (the default password applies), a usable hash, or a
// fault. Never blocks (a FIFO is not read), never follows a link.
struct PasswordFile {
    enum class State { Missing, Hash, Unusable };
    State state = State::Missing;
    std::string hash;         // State::Hash
    PasswordFileFault fault;  // State::Unusable
};
PasswordFile ReadPasswordFile(const std::string& path);

// Compares `typed` with the expected password of the file at `path` (the default one
// when there is no file). `typed` is wiped before the result is returned. With
// Unreadable, `fault` (when given) says why: the folder is judged first
// (CheckPasswordFolder), then the file. The hash run costs at most what
// WriteUpgradePassword sets: a file asking for more is refused before any hashing.
PasswordCheck CheckUpgradePassword(const std::string& path, std::string& typed,
                                   PasswordFileFault* fault = nullptr);

// Replaces the file at `path` with the hash of `password`, atomically: a temporary file
// in the same folder (mode 0600, synced), renamed over the old one, then the folder
// synced so that a crash cannot bring the old password back. Temporary files that an
// earlier run killed half-way left behind are removed first; concurrent runs take turns.
// False with the reason in `error` (which also says whether the password changed).
bool WriteUpgradePassword(const std::string& path, const std::string& password, std::string& error);

// Overwrites the text's bytes with zeros and empties it.
void WipeText(std::string& text);

} // namespace console
