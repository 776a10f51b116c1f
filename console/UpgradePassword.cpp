#include "console/UpgradePassword.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/sys/FileWrite.h"

namespace console {

std::string UpgradePasswordPath;

namespace {

// The hash of the factory default password, so that the program holds no password text.
constexpr const char kDefaultHash[] =
    "$argon2id$v=19$m=65536,t=2,p=1$0ln5pgVaRd4How1uHlKxfw$z6/MUh4/QRQn8BaGzBPfDRsGMiKg1f+awCApzzTrqWk";

// What WriteUpgradePassword sets, and so the most a hash file may ask for.
constexpr unsigned long long kOpsLimit = crypto_pwhash_OPSLIMIT_INTERACTIVE;
constexpr size_t kMemLimit = crypto_pwhash_MEMLIMIT_INTERACTIVE;
constexpr unsigned long long kMaxMemoryKiB = kMemLimit / 1024;
constexpr unsigned long long kMaxPasses = kOpsLimit;
constexpr unsigned long long kLanes = 1;
// Unpadded base64 lengths of the 16-byte salt and the 32-byte hash the library writes.
constexpr size_t Base64Length(size_t bytes) { return (bytes * 4 + 2) / 3; }
constexpr size_t kSaltChars = Base64Length(crypto_pwhash_SALTBYTES);
constexpr size_t kHashChars = Base64Length(32);
// A file longer than this holds more than one hash line.
constexpr off_t kMaxFileBytes = crypto_pwhash_STRBYTES + 2;
// Temporary files of WriteUpgradePassword: those of platform::ReplaceFileInOneStep.
constexpr std::string_view kTempInfix = platform::kTempFileInfix;
constexpr size_t kTempRandomChars = platform::kTempFileRandomChars;

bool SodiumReady()
{
    // The static runs the start-up once, even with several threads calling, and keeps a failure
    // for the life of the process. sodium_init returns 1 when the library was already started,
    // hence >= 0.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// The attribute stands on a separate declaration because GCC does not take it there on a
// definition. It makes the compiler check the arguments against the format.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// Fills in the kind and detail only; ReadPasswordFile adds `owner` or `mode` afterwards for the
// kinds that carry them.
PasswordFile Fault(PasswordFileFault::Kind kind, std::string detail = {})
{
    PasswordFile f;
    f.state = PasswordFile::State::Unusable;
    f.fault.kind = kind;
    f.fault.detail = std::move(detail);
    return f;
}

PasswordFile FaultOfType(mode_t mode)
{
    if (S_ISLNK(mode))
        return Fault(PasswordFileFault::Kind::SymbolicLink);
    if (S_ISDIR(mode))
        return Fault(PasswordFileFault::Kind::Directory);
    return Fault(PasswordFileFault::Kind::NotRegular);
}

// The decimal number at `text[at]`, moving `at` past it. False without digits or beyond
// ten digits.
bool Decimal(const std::string& text, size_t& at, unsigned long long& value)
{
    // Ten digits reach at most 9999999999, which fits 64 bits, so the sum cannot overflow. An
    // eleventh digit stops the loop and then fails the final test, instead of being left for the
    // next Expect.
    const size_t start = at;
    value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 10)
        value = value * 10 + static_cast<unsigned>(text[at++] - '0');
    return at > start && (at >= text.size() || text[at] < '0' || text[at] > '9');
}

bool Expect(const std::string& text, size_t& at, const char* literal)
{
    const size_t n = std::strlen(literal);
    // At the end of the text, compare sees an empty remainder and reports a mismatch. It would
    // throw if `at` were beyond the size, but these helpers advance only over characters that
    // exist.
    if (text.compare(at, n, literal) != 0)
        return false;
    at += n;
    return true;
}

bool Base64Run(const std::string& text, size_t& at, size_t chars)
{
    for (size_t i = 0; i < chars; ++i, ++at) {
        if (at >= text.size())
            return false;
        const char c = text[at];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/'))
            return false;
    }
    return true;
}

// Checks the hash text's form and its cost parameters before the library sees it:
// "$argon2id$v=19$m=<KiB>,t=<passes>,p=<lanes>$<salt>$<hash>", with the salt and hash of
// the lengths the library writes and a cost at most the tool's.
PasswordFile CheckHashText(std::string hash)
{
    size_t at = 0;
    unsigned long long m = 0, t = 0, p = 0;
    // The && chain makes each step start where the previous one stopped. For kDefaultHash the
    // opening literal moves `at` to 17, "65536" to 22, and after the lanes it is 30.
    const bool form = Expect(hash, at, "$argon2id$v=19$m=") && Decimal(hash, at, m) && Expect(hash, at, ",t=") &&
                      Decimal(hash, at, t) && Expect(hash, at, ",p=") && Decimal(hash, at, p);
    if (!form || m == 0 || t == 0 || p == 0)
        return Fault(PasswordFileFault::Kind::NoHash);
    // Tested before the salt and hash, so an excessive cost is reported even if the rest is
    // damaged: m=131072,t=2,p=1 gives CostTooHigh. Costs below the limits pass.
    if (m > kMaxMemoryKiB || t > kMaxPasses || p > kLanes)
        return Fault(PasswordFileFault::Kind::CostTooHigh, Format("m=%llu,t=%llu,p=%llu", m, t, p));
    // kDefaultHash would end here at 97, its full length. Requiring that end refuses a second line
    // or trailing text, and also a zero byte, so c_str() below hands the library the whole text.
    if (!Expect(hash, at, "$") || !Base64Run(hash, at, kSaltChars) || !Expect(hash, at, "$") ||
        !Base64Run(hash, at, kHashChars) || at != hash.size())
        return Fault(PasswordFileFault::Kind::NoHash);
    // The library's own reading of it (the last characters' spare bits, the minimum memory).
    if (!SodiumReady() || crypto_pwhash_str_needs_rehash(hash.c_str(), kOpsLimit, kMemLimit) < 0)
        return Fault(PasswordFileFault::Kind::NoHash);
    // Reached also when the library answers 1, meaning a well-formed hash with other costs than
    // ours; only a negative answer is a fault.
    PasswordFile f;
    f.state = PasswordFile::State::Hash;
    f.hash = std::move(hash);
    return f;
}

std::string FolderOf(const std::string& path)
{
    // "/a/b" gives "/a", "/b" gives "/" and "b" gives ".", so the result can be opened as a folder
    // even for a bare file name.
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Removes "<base>.tmp-XXXXXX" files of ours in the folder: a run killed between creating
// its temporary file and renaming it left them. Called with the folder's lock held, so
// none of them belongs to a run still going.
void RemoveLeftTemporaries(int folder, const std::string& base)
{
    const int listing = ::dup(folder);
    if (listing < 0)
        return;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return;
    }
    const std::string prefix = base + std::string(kTempInfix);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() != prefix.size() + kTempRandomChars || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        bool random = true;
        for (size_t i = prefix.size(); i < name.size(); ++i)
            random = random && ((name[i] >= 'A' && name[i] <= 'Z') || (name[i] >= 'a' && name[i] <= 'z') ||
                                (name[i] >= '0' && name[i] <= '9'));
        struct stat st {};
        if (random && ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == ::geteuid() && ::unlinkat(folder, name.c_str(), 0) != 0)
            std::fprintf(stderr, "cannot remove the left temporary file %s: %s\n", name.c_str(), std::strerror(errno));
    }
    ::closedir(dir);
}

} // namespace

std::string UpgradePasswordPathIn(const std::string& directory)
{
    return directory + "/" + kUpgradePasswordFileName;
}

void WipeText(std::string& text)
{
    // clear() changes only the length and leaves the bytes in memory, so they are overwritten
    // first. sodium_memzero is used because a compiler may drop a plain memset whose result is not
    // read.
    if (!text.empty())
        sodium_memzero(text.data(), text.size());
    text.clear();
}

std::string DescribeFault(const PasswordFileFault& fault, bool chinese)
{
    using Kind = PasswordFileFault::Kind;
    switch (fault.kind) {
    case Kind::None:
        return {};
    case Kind::SymbolicLink:
        return chinese ? "它是符号链接;密码文件必须是普通文件。"
                       : "It is a symbolic link; the password file must be a regular file.";
    case Kind::Directory:
        return chinese ? "它是文件夹;密码文件必须是普通文件。" : "It is a folder; the password file must be a regular file.";
    case Kind::NotRegular:
        return chinese ? "它不是普通文件(而是管道、设备或套接字)。"
                       : "It is not a regular file (a FIFO, device or socket).";
    case Kind::WrongOwner:
        return chinese ? Format("它属于用户%u,而不是运行本程序的用户%u。", fault.owner, unsigned(::geteuid()))
                       : Format("It belongs to user %u, not to user %u who runs the program.", fault.owner,
                                unsigned(::geteuid()));
    case Kind::TooOpen:
        return chinese ? Format("它的权限%04o过于开放:组用户和其他用户不得读写它(chmod 600)。", fault.mode)
                       : Format("Its permissions %04o are too open: group and others must not read or write it "
                                "(chmod 600).",
                                fault.mode);
    case Kind::Unreadable:
        return chinese ? Format("无法读取它:%s。", fault.detail.c_str())
                       : Format("It cannot be read: %s.", fault.detail.c_str());
    case Kind::NoHash:
        return chinese ? "它不含完整的Argon2id哈希,请重新设置升级密码。"
                       : "It holds no complete Argon2id hash; set the upgrade password again.";
    case Kind::CostTooHigh:
        return chinese ? Format("它的哈希要求的计算量(%s)超过tessaly-upgrade-password的设定,请重新设置升级密码。",
                                fault.detail.c_str())
                       : Format("Its hash asks for more work (%s) than tessaly-upgrade-password sets; set the "
                                "upgrade password again.",
                                fault.detail.c_str());
    case Kind::FolderWrongOwner:
        return chinese ? Format("该文件夹属于用户%u,既不是运行本程序的用户%u,也不是root。", fault.owner,
                                unsigned(::geteuid()))
                       : Format("The folder belongs to user %u, neither to user %u who runs the program nor to root.",
                                fault.owner, unsigned(::geteuid()));
    case Kind::FolderTooOpen:
        return chinese ? Format("该文件夹的权限%04o允许组用户或其他用户写入,他们可以删除密码文件(chmod go-w)。",
                                fault.mode)
                       : Format("The folder's permissions %04o let group or others write in it, so they could "
                                "remove the password file (chmod go-w).",
                                fault.mode);
    case Kind::FolderUnreadable:
        return chinese ? Format("无法检查该文件夹:%s。", fault.detail.c_str())
                       : Format("The folder cannot be examined: %s.", fault.detail.c_str());
    }
    return {};
}

bool IsFolderFault(const PasswordFileFault& fault)
{
    using Kind = PasswordFileFault::Kind;
    return fault.kind == Kind::FolderWrongOwner || fault.kind == Kind::FolderTooOpen ||
           fault.kind == Kind::FolderUnreadable;
}

PasswordFileFault CheckPasswordFolder(const std::string& path)
{
    using Kind = PasswordFileFault::Kind;
    PasswordFileFault fault;
    fault.folder = FolderOf(path);
    // The folder the name leads to: that is where the file can be removed or replaced.
    char resolved[PATH_MAX];
    struct stat st {};
    if (!::realpath(fault.folder.c_str(), resolved) || ::stat(resolved, &st) != 0) {
        fault.kind = Kind::FolderUnreadable;
        fault.detail = std::strerror(errno);
        return fault;
    }
    fault.folder = resolved;
    if (!S_ISDIR(st.st_mode)) {
        fault.kind = Kind::FolderUnreadable;
        fault.detail = std::strerror(ENOTDIR);
    } else if (st.st_uid != ::geteuid() && st.st_uid != 0) {
        fault.kind = Kind::FolderWrongOwner;
        fault.owner = st.st_uid;
    } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        fault.kind = Kind::FolderTooOpen;
        fault.mode = st.st_mode & 07777;
    }
    return fault;
}

PasswordFile ReadPasswordFile(const std::string& path)
{
    // A name that does not exist at all is the one case of "no file"; a dangling link is
    // something in its place.
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0) {
        // Only ENOENT may count as missing, because that state brings the default password into
        // force. Other errors, such as a folder without search permission, must end in a fault
        // that refuses.
        if (errno == ENOENT)
            return PasswordFile{};
        return Fault(PasswordFileFault::Kind::Unreadable, std::strerror(errno));
    }
    // Sorting out other types before open matters because opening a device can itself have
    // effects. The same test is repeated on the descriptor, since the name may be replaced in
    // between.
    if (!S_ISREG(named.st_mode))
        return FaultOfType(named.st_mode);

    // Whatever stands there by now: opened without following a link and without waiting
    // for a writer, then judged by what was opened.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // With O_NOFOLLOW, ELOOP is how open reports a link that took the name after the lstat.
        if (errno == ELOOP)
            return Fault(PasswordFileFault::Kind::SymbolicLink);
        if (errno == ENOENT)
            return PasswordFile{};
        return Fault(PasswordFileFault::Kind::Unreadable, std::strerror(errno));
    }
    struct stat st {};
    PasswordFile result;
    if (::fstat(fd, &st) != 0) {
        result = Fault(PasswordFileFault::Kind::Unreadable, std::strerror(errno));
    } else if (!S_ISREG(st.st_mode)) {
        result = FaultOfType(st.st_mode);
    } else if (st.st_uid != ::geteuid()) {
        result = Fault(PasswordFileFault::Kind::WrongOwner);
        result.fault.owner = st.st_uid;
    } else if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        // No group or other bit may be set, execute included: 0644 leaves 044 and is refused,
        // while 0600 and 0400 pass.
        result = Fault(PasswordFileFault::Kind::TooOpen);
        // The mask drops the file type bits, so 0100644 is reported as 0644.
        result.fault.mode = st.st_mode & 07777;
    } else if (st.st_size > kMaxFileBytes) {
        result = Fault(PasswordFileFault::Kind::NoHash);
    } else {
        // The buffer bounds the read even if the file grows after fstat; whatever was read is then
        // judged by CheckHashText.
        char buffer[kMaxFileBytes + 1];
        size_t have = 0;
        int readError = 0;
        while (have < sizeof buffer) {
            const ssize_t r = ::read(fd, buffer + have, sizeof buffer - have);
            // An interrupted read is repeated, and short reads add up in `have` until end of file,
            // an error or a full buffer.
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0)
                readError = errno;
            if (r <= 0)
                break;
            have += static_cast<size_t>(r);
        }
        if (readError != 0) {
            result = Fault(PasswordFileFault::Kind::Unreadable, std::strerror(readError));
        } else {
            std::string hash(buffer, have);
            sodium_memzero(buffer, sizeof buffer);
            // Removes the newline WriteUpgradePassword appends, since CheckHashText demands that
            // the text end with the hash's last character.
            while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r' || hash.back() == ' '))
                hash.pop_back();
            result = CheckHashText(std::move(hash));
        }
    }
    ::close(fd);
    return result;
}

PasswordCheck CheckUpgradePassword(const std::string& path, std::string& typed, PasswordFileFault* fault)
{
    PasswordCheck result = PasswordCheck::Unreadable;
    const PasswordFileFault folder = CheckPasswordFolder(path);
    if (folder.kind != PasswordFileFault::Kind::None) {
        if (fault)
            *fault = folder;
        WipeText(typed);
        return result;
    }
    PasswordFile file = ReadPasswordFile(path);
    if (file.state == PasswordFile::State::Missing) {
        file.state = PasswordFile::State::Hash;
        file.hash = kDefaultHash;
    }
    if (file.state == PasswordFile::State::Unusable) {
        if (fault)
            *fault = file.fault;
    } else if (!SodiumReady()) {
        if (fault)
            *fault = PasswordFileFault{PasswordFileFault::Kind::Unreadable, 0, 0, "the hash library could not start", {}};
    } else {
        result = crypto_pwhash_str_verify(file.hash.c_str(), typed.data(), typed.size()) == 0 ? PasswordCheck::Accepted
                                                                                              : PasswordCheck::Refused;
    }
    WipeText(typed);
    return result;
}

bool WriteUpgradePassword(const std::string& path, const std::string& password, std::string& error)
{
    if (!SodiumReady()) {
        error = "the hash library could not start; nothing changed";
        return false;
    }
    const std::string folderName = FolderOf(path);
    const int folder = ::open(folderName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        error = "cannot open the folder of " + path + ": " + std::strerror(errno) + "; nothing changed";
        return false;
    }
    // One run at a time in this folder; the lock goes with the descriptor, also when a
    // run is killed.
    while (::flock(folder, LOCK_EX) != 0 && errno == EINTR) {
    }
    RemoveLeftTemporaries(folder, BaseNameOf(path));

    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, password.data(), password.size(), kOpsLimit, kMemLimit) != 0) {
        ::close(folder);
        error = "not enough memory to hash the password; nothing changed";
        return false;
    }
    const std::string line = std::string(hash) + "\n";
    const platform::ReplaceOutcome written = platform::ReplaceFileInOneStep(path, line, {S_IRUSR | S_IWUSR, true});
    ::close(folder);
    if (!written.Replaced()) {
        error = (written.failedAt == platform::ReplaceOutcome::Step::Create
                     ? std::string("cannot create a file beside ") + path + ": "
                     : std::string("cannot write ") + path + ": ") +
                std::strerror(written.error) + "; nothing changed";
        return false;
    }
    if (!written.Ok()) {
        error = "the new password is in place, but its folder could not be synced (" +
                std::string(std::strerror(written.error)) + "): a crash now may bring the old one back";
        return false;
    }
    return true;
}

} // namespace console
