#include "platform/sys/Ini.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <vector>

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

std::vector<std::string> ReadLines(const std::string& path, bool& exists)
{
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    exists = static_cast<bool>(in);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

} // namespace

std::string IniReadString(const std::string& path, std::string_view section, std::string_view key,
                          std::string_view fallback, size_t maxChars)
{
    bool exists = false;
    const auto lines = ReadLines(path, exists);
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
    // A line break would smuggle further keys or sections into the file.
    const auto breaks = [](std::string_view t) { return t.find_first_of("\r\n") != std::string_view::npos; };
    if (section.empty() || key.empty() || breaks(section) || breaks(key) || breaks(value) ||
        section.find(']') != std::string_view::npos || key.find('=') != std::string_view::npos)
        return false;
    bool exists = false;
    auto lines = ReadLines(path, exists);

    const std::string keyLine = std::string(key) + "=" + std::string(value);
    bool inSection = false, sectionFound = false, done = false;
    size_t sectionEnd = 0;  // index after the last line of the section found
    for (size_t i = 0; i < lines.size() && !done; ++i) {
        std::string_view name, k, v;
        if (SectionLine(lines[i], name)) {
            if (inSection)
                break;
            inSection = SameName(name, section);
            if (inSection) {
                sectionFound = true;
                sectionEnd = i + 1;
            }
            continue;
        }
        if (!inSection)
            continue;
        if (KeyLine(lines[i], k, v) && SameName(k, key)) {
            lines[i] = keyLine;
            done = true;
        } else if (!Trim(lines[i]).empty()) {
            sectionEnd = i + 1;
        }
    }
    if (!done) {
        if (sectionFound) {
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(sectionEnd), keyLine);
        } else {
            lines.push_back("[" + std::string(section) + "]");
            lines.push_back(keyLine);
        }
    }

    std::ostringstream text;
    for (const auto& line : lines)
        text << line << "\r\n";
    const std::string bytes = text.str();

    const std::string temp = path + ".tmp" + std::to_string(getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (out) {
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            out.close();
            if (out && std::rename(temp.c_str(), path.c_str()) == 0)
                return true;
        }
    }
    std::remove(temp.c_str());
    // The directory may refuse new files while the file itself is writable.
    if (!exists)
        return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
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
