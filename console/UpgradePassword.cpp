#include "console/UpgradePassword.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace console {

std::string UpgradePasswordPath;

namespace {

// The hash of the factory default password, so that the program holds no password text.
constexpr const char kDefaultHash[] =
    "$argon2id$v=19$m=65536,t=2,p=1$0ln5pgVaRd4How1uHlKxfw$z6/MUh4/QRQn8BaGzBPfDRsGMiKg1f+awCApzzTrqWk";

bool SodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

enum class ReadResult { Missing, Read, Unreadable };

// The hash text of the file: its first line, at most one hash long.
ReadResult ReadHash(const std::string& path, std::string& hash)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? ReadResult::Missing : ReadResult::Unreadable;
    char buffer[crypto_pwhash_STRBYTES + 2];
    size_t have = 0;
    bool failed = false;
    while (have < sizeof buffer) {
        const ssize_t r = ::read(fd, buffer + have, sizeof buffer - have);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            failed = true;
        if (r <= 0)
            break;
        have += static_cast<size_t>(r);
    }
    ::close(fd);
    if (failed)
        return ReadResult::Unreadable;
    hash.assign(buffer, have);
    while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r' || hash.back() == ' '))
        hash.pop_back();
    if (hash.size() >= crypto_pwhash_STRBYTES || hash.find('\n') != std::string::npos ||
        hash.compare(0, std::strlen(crypto_pwhash_STRPREFIX), crypto_pwhash_STRPREFIX) != 0)
        return ReadResult::Unreadable;
    // A text that is no complete hash (cut, edited) says nothing about any password.
    if (crypto_pwhash_str_needs_rehash(hash.c_str(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                       crypto_pwhash_MEMLIMIT_INTERACTIVE) < 0)
        return ReadResult::Unreadable;
    return ReadResult::Read;
}

} // namespace

std::string UpgradePasswordPathIn(const std::string& directory)
{
    return directory + "/" + kUpgradePasswordFileName;
}

void WipeText(std::string& text)
{
    if (!text.empty())
        sodium_memzero(text.data(), text.size());
    text.clear();
}

PasswordCheck CheckUpgradePassword(const std::string& path, std::string& typed)
{
    std::string hash;
    PasswordCheck result = PasswordCheck::Unreadable;
    if (SodiumReady()) {
        switch (ReadHash(path, hash)) {
        case ReadResult::Missing:
            hash = kDefaultHash;
            [[fallthrough]];
        case ReadResult::Read:
            result = crypto_pwhash_str_verify(hash.c_str(), typed.data(), typed.size()) == 0 ? PasswordCheck::Accepted
                                                                                            : PasswordCheck::Refused;
            break;
        case ReadResult::Unreadable:
            break;
        }
    }
    WipeText(typed);
    return result;
}

bool WriteUpgradePassword(const std::string& path, const std::string& password, std::string& error)
{
    if (!SodiumReady()) {
        error = "the hash library could not start";
        return false;
    }
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        error = "not enough memory to hash the password";
        return false;
    }
    const std::string line = std::string(hash) + "\n";
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());   // mode 0600
    if (fd < 0) {
        error = std::string("cannot create a file beside ") + path + ": " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    while (ok && done < line.size()) {
        const ssize_t w = ::write(fd, line.data() + done, line.size() - done);
        if (w < 0 && errno == EINTR)
            continue;
        ok = w > 0;
        if (ok)
            done += static_cast<size_t>(w);
    }
    ok = ok && ::fsync(fd) == 0;
    const int savedErrno = errno;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0)
        return true;
    error = std::string("cannot write ") + path + ": " + std::strerror(ok ? errno : savedErrno);
    ::unlink(temp.c_str());
    return false;
}

} // namespace console
