#include "platform/sys/Ini.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/sys/FileWrite.h"

namespace platform {
namespace {

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// A "[name]" line gives its name.
bool SectionLine(std::string_view line, std::string_view& name)
{
    line = Trim(line);
    if (line.size() < 2 || line.front() != '[')
        return false;
    const auto close = line.find(']');
    if (close == std::string_view::npos)
        return false;
    name = Trim(line.substr(1, close - 1));
    return true;
}

// A "key=value" line gives its key and value.
bool KeyLine(std::string_view line, std::string_view& key, std::string_view& value)
{
    const auto eq = line.find('=');
    if (eq == std::string_view::npos)
        return false;
    key = Trim(line.substr(0, eq));
    value = Trim(line.substr(eq + 1));
    return !key.empty();
}

// What stands at a settings file's name.
enum class FileKind {
    Missing,  // nothing (also a link that names nothing)
    Regular,  // a regular file, itself or through links; its bytes were read
    Other,    // a folder, a FIFO, a device, a socket, or a file that could not be read
};

// The file's bytes, when `path` names a regular file (links followed). It is opened
// without waiting (a FIFO in its place has no writer to wait for) and judged by what
// was opened; nothing but a regular file is read.
FileKind ReadFileBytes(const std::string& path, std::string& bytes, mode_t* mode = nullptr)
{
    bytes.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT ? FileKind::Missing : FileKind::Other;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok && mode)
        *mode = st.st_mode & 07777;
    char buffer[4096];
    while (ok) {
        const ssize_t r = ::read(fd, buffer, sizeof buffer);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0) {
            ok = r == 0;
            break;
        }
        bytes.append(buffer, static_cast<size_t>(r));
    }
    ::close(fd);
    if (!ok)
        bytes.clear();
    return ok ? FileKind::Regular : FileKind::Other;
}

std::vector<std::string> SplitLines(const std::string& bytes)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find('\n', at);
        if (end == std::string::npos)
            end = bytes.size();
        std::string line = bytes.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        at = end + 1;
    }
    return lines;
}

// The lines of the file; none when no regular file stands there.
std::vector<std::string> ReadLines(const std::string& path)
{
    std::string bytes;
    if (ReadFileBytes(path, bytes) != FileKind::Regular)
        return {};
    return SplitLines(bytes);
}

// The file that `path` names: symbolic links followed to their end (relative ones from
// the link's folder), also to a target that does not exist yet. False for a loop.
bool ResolveLinks(const std::string& path, std::string& target)
{
    target = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0)
            return errno == ENOENT;
        if (!S_ISLNK(st.st_mode))
            return true;
        std::string to(static_cast<size_t>(st.st_size > 0 ? st.st_size : 0) + 256, '\0');
        const ssize_t n = ::readlink(target.c_str(), to.data(), to.size());
        if (n < 0 || static_cast<size_t>(n) >= to.size())
            return false;
        to.resize(static_cast<size_t>(n));
        if (to.empty() || to.front() == '/') {
            target = to;
        } else {
            const size_t slash = target.rfind('/');
            target = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + to;
        }
    }
    return false;
}

// Whether the key can be written as one line of its section.
bool Writable(const IniEntry& e)
{
    const auto breaks = [](std::string_view t) { return t.find_first_of("\r\n") != std::string_view::npos; };
    return !e.section.empty() && !e.key.empty() && !breaks(e.section) && !breaks(e.key) && !breaks(e.value) &&
           e.section.find(']') == std::string_view::npos && e.key.find('=') == std::string_view::npos;
}

// Sets one key in the lines: replaced where it stands, else added after the last
// non-blank line of its section, else in a new section at the end.
void SetKey(std::vector<std::string>& lines, const IniEntry& e)
{
    const std::string keyLine = std::string(e.key) + "=" + std::string(e.value);
    bool inSection = false, sectionFound = false;
    size_t sectionEnd = 0;  // index after the last line of the section found
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view name, k, v;
        if (SectionLine(lines[i], name)) {
            if (inSection)
                break;
            inSection = SameName(name, e.section);
            if (inSection) {
                sectionFound = true;
                sectionEnd = i + 1;
            }
            continue;
        }
        if (!inSection)
            continue;
        if (KeyLine(lines[i], k, v) && SameName(k, e.key)) {
            lines[i] = keyLine;
            return;
        }
        if (!Trim(lines[i]).empty())
            sectionEnd = i + 1;
    }
    if (sectionFound) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(sectionEnd), keyLine);
    } else {
        lines.push_back("[" + std::string(e.section) + "]");
        lines.push_back(keyLine);
    }
}

} // namespace

std::string IniReadString(const std::string& path, std::string_view section, std::string_view key,
                          std::string_view fallback, size_t maxChars)
{
    const auto lines = ReadLines(path);
    std::string result(fallback);
    bool inSection = false;
    for (const auto& line : lines) {
        std::string_view name, k, v;
        if (SectionLine(line, name)) {
            inSection = SameName(name, section);
            continue;
        }
        if (inSection && KeyLine(line, k, v) && SameName(k, key)) {
            if (v.size() >= 2 && ((v.front() == '"' && v.back() == '"') || (v.front() == '\'' && v.back() == '\'')))
                v = v.substr(1, v.size() - 2);
            result.assign(v);
            break;
        }
    }
    if (result.size() > maxChars)
        result.resize(maxChars);
    return result;
}

bool IniWriteString(const std::string& path, std::string_view section, std::string_view key,
                    std::string_view value)
{
    const IniEntry entry{section, key, value};
    return IniWriteStrings(path, std::span<const IniEntry>(&entry, 1));
}

bool IniWriteStrings(const std::string& path, std::span<const IniEntry> entries)
{
    bool allWritable = true;
    bool any = false;
    for (const IniEntry& e : entries) {
        const bool w = Writable(e);
        allWritable = allWritable && w;
        any = any || w;
    }
    if (!any)
        return false;

    std::string target;
    if (!ResolveLinks(path, target))
        return false;
    std::string old;
    mode_t mode = 0;
    // Only a regular file is replaced, or created where nothing stands. A file that
    // cannot be read is not replaced (its other keys would be lost), nor is anything
    // that is no regular file (a folder, a FIFO, a device). A link that names nothing
    // is not written through: the file it would create is nobody's settings file.
    const FileKind kind = ReadFileBytes(target, old, &mode);
    if (kind == FileKind::Other || (kind == FileKind::Missing && target != path))
        return false;
    const bool exists = kind == FileKind::Regular;
    auto lines = SplitLines(old);
    for (const IniEntry& e : entries)
        if (Writable(e))
            SetKey(lines, e);

    std::string bytes;
    for (const auto& line : lines)
        bytes += line + "\r\n";
    // A new file gets the default mode of new files; a replaced one keeps its mode.
    const ReplaceMode replaceMode = exists ? ReplaceMode{mode, true} : ReplaceMode{0666, false};
    return ReplaceFileInOneStep(target, bytes, replaceMode).Ok() && allWritable;
}

int DecimalValue(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        value = INT_MAX;
    return static_cast<int>(value);
}

} // namespace platform
