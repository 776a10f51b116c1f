// The text of the main log. Each line is appended with CR LF; when the text grows beyond
// 4000 bytes it restarts with the new line alone. Texts are GBK, so a Chinese character
// counts two. Thread safe: the lock is held only while the text changes or is copied,
// never while a window is updated.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace console {

class LogBuffer {
public:
    static constexpr size_t kMaxChars = 4000;

    // Appends `line` and CR LF, applying the 4000-byte rule. Thread safe.
    void Append(std::string_view line);
    // Empties the text. Thread safe.
    void Clear();
    // A copy of the whole text. Thread safe.
    std::string Text() const;

private:
    mutable std::mutex lock_;
    std::string text_;
};

} // namespace console
