// The upgrade password: a setting of the program, kept as a salted slow hash (Argon2id)
// in a file of its own beside the program, readable by its owner only. Without that file
// the expected password is the factory default. A typed password is compared only
// through the hash and wiped once compared; it is never logged, shown or stored.
// Thread safe.
#pragma once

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
    Unreadable,   // the file exists but cannot be read or holds no hash: nothing is accepted
};

// Compares `typed` with the expected password of the file at `path` (the default one
// when there is no file). `typed` is wiped before the result is returned.
PasswordCheck CheckUpgradePassword(const std::string& path, std::string& typed);

// Replaces the file at `path` with the hash of `password`, atomically (a temporary file
// in the same folder, mode 0600, synced, then renamed over the old one). False with the
// reason in `error`.
bool WriteUpgradePassword(const std::string& path, const std::string& password, std::string& error);

// Overwrites the text's bytes with zeros and empties it.
void WipeText(std::string& text);

} // namespace console
