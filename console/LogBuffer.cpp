/*
 * Keeps the log as one string, building each entry before the lock is taken.
 */
#include "console/LogBuffer.h"

namespace console {

void LogBuffer::Append(std::string_view line)
{
    std::string entry(line);
    entry += "\r\n";
    std::lock_guard<std::mutex> guard(lock_);
    text_ += entry;
    // The entry was copied above, so it is still whole here.
    if (text_.size() > kMaxChars)
        text_ = std::move(entry);
}

void LogBuffer::Clear()
{
    std::lock_guard<std::mutex> guard(lock_);
    text_.clear();
}

std::string LogBuffer::Text() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return text_;
}

} // namespace console
