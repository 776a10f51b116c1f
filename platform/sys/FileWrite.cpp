#include "platform/sys/FileWrite.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool WriteAllBytes(int fd, std::string_view bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0)
            return false;
        if (w == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<size_t>(w);
    }
    return true;
}

namespace {

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A new file "<path>.tmp-XXXXXX" (O_EXCL), or -1 with errno.
int CreateTemporary(const std::string& path, mode_t createBits, std::string& temp)
{
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, sizeof kChars - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = path + std::string(kTempFileInfix);
        for (size_t i = 0; i < kTempFileRandomChars; ++i)
            temp += kChars[pick(random)];
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createBits);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

} // namespace

ReplaceOutcome ReplaceFileInOneStep(const std::string& path, std::string_view bytes, ReplaceMode mode)
{
    using Step = ReplaceOutcome::Step;
    const auto fail = [](Step step, int error) { return ReplaceOutcome{step, error}; };
    std::string temp;
    const int fd = CreateTemporary(path, mode.exact ? S_IRUSR | S_IWUSR : mode.bits, temp);
    if (fd < 0)
        return fail(Step::Create, errno);
    bool ok = (!mode.exact || ::fchmod(fd, mode.bits) == 0) && WriteAllBytes(fd, bytes) && ::fsync(fd) == 0;
    int error = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return fail(Step::Write, error);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        error = errno;
        ::unlink(temp.c_str());
        return fail(Step::Rename, error);
    }
    // The rename lives in the folder: until the folder is on disk a crash may undo it.
    const int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return fail(Step::SyncFolder, errno);
    ok = ::fsync(folder) == 0;
    error = errno;
    ::close(folder);
    return ok ? ReplaceOutcome{} : fail(Step::SyncFolder, error);
}

} // namespace platform
