#include "protocol/ReplyBuffer.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

namespace protocol {

std::atomic<uint8_t> StopFlag{0};

namespace {

// DeviceKey -> reply text. A device's entry is created at its first reply text; its
// storage grows with the text up to kReplyBufferSize and is given back when the text is
// emptied. The entry goes when the device departs (ReleaseReplies).
struct ReplyBufferMapType {
    std::mutex lock;
    std::map<uint32_t, std::vector<uint8_t>> buffers;
};

ReplyBufferMapType& ReplyBufferMap()
{
    static ReplyBufferMapType map;
    return map;
}

void AppendTo(std::vector<uint8_t>& text, const uint8_t* bytes, int n)
{
    // Only the newest kReplyBufferSize bytes of an oversized append can stay.
    if (n > kReplyBufferSize) {
        bytes += n - kReplyBufferSize;
        n = kReplyBufferSize;
    }
    const int length = static_cast<int>(text.size());
    if (length + n > kReplyAppendLimit) {
        int drop = std::min(kReplyDrop, length);
        // One drop makes room for every append of a record; a larger one drops more.
        if (length - drop + n > kReplyBufferSize)
            drop = length + n - kReplyBufferSize;
        text.erase(text.begin(), text.begin() + drop);
    }
    // The storage grows as the text does, never past what a buffer holds.
    const size_t needed = text.size() + static_cast<size_t>(n);
    if (needed > text.capacity())
        text.reserve(std::min<size_t>(kReplyBufferSize, std::max(needed, 2 * text.capacity())));
    text.insert(text.end(), bytes, bytes + n);
}

bool Contains(const std::string& haystack, std::string_view needle, size_t from, size_t* at)
{
    const size_t p = haystack.find(needle.data(), from, needle.size());
    if (p == std::string::npos)
        return false;
    if (at)
        *at = p;
    return true;
}

} // namespace

void AppendReply(uint32_t deviceKey, const uint8_t bytes[], int n)
{
    if (!bytes || n < 0)
        return;
    auto& map = ReplyBufferMap();
    std::lock_guard<std::mutex> guard(map.lock);
    AppendTo(map.buffers[deviceKey], bytes, n);
}

void ClearReply(uint32_t deviceKey)
{
    auto& map = ReplyBufferMap();
    std::lock_guard<std::mutex> guard(map.lock);
    auto it = map.buffers.find(deviceKey);
    if (it != map.buffers.end())
        std::vector<uint8_t>().swap(it->second);  // an empty text holds no storage
}

void ReleaseReplies(const std::vector<uint32_t>& deviceKeys)
{
    if (deviceKeys.empty())
        return;
    std::map<uint32_t, std::vector<uint8_t>> gone;
    {
        auto& map = ReplyBufferMap();
        std::lock_guard<std::mutex> guard(map.lock);
        for (const uint32_t key : deviceKeys) {
            auto it = map.buffers.find(key);
            if (it != map.buffers.end())
                gone.insert(map.buffers.extract(it));
        }
    }
    // The texts are freed here, after the lock is given back.
}

size_t ReplyBufferCount()
{
    auto& map = ReplyBufferMap();
    std::lock_guard<std::mutex> guard(map.lock);
    return map.buffers.size();
}

bool CopyReply(uint32_t deviceKey, std::string& out)
{
    out.clear();
    {
        auto& map = ReplyBufferMap();
        std::lock_guard<std::mutex> guard(map.lock);
        auto it = map.buffers.find(deviceKey);
        if (it == map.buffers.end())
            return false;
        out.assign(it->second.begin(), it->second.end());
    }
    for (char& c : out)
        if (c == 0)
            c = ' ';
    return true;
}

int ReplyLength(uint32_t deviceKey)
{
    auto& map = ReplyBufferMap();
    std::lock_guard<std::mutex> guard(map.lock);
    auto it = map.buffers.find(deviceKey);
    return it == map.buffers.end() ? -1 : static_cast<int>(it->second.size());
}

size_t FindReplyLine(std::string_view text, std::string_view line, size_t from)
{
    if (line.empty())
        return std::string_view::npos;
    for (size_t at = text.find(line, from); at != std::string_view::npos; at = text.find(line, at + 1)) {
        size_t begin = at;
        while (begin > 0 && text[begin - 1] == ' ')
            --begin;
        if (begin > 0 && text[begin - 1] != '\n')
            continue;   // part of a longer line: an echoed command or a value
        size_t end = at + line.size();
        while (end < text.size() && text[end] == ' ')
            ++end;
        if (end == text.size() || text[end] == '\r' || text[end] == '\n')
            return at;
    }
    return std::string_view::npos;
}

int WaitForReply(uint32_t deviceKey, std::string_view successText, std::string_view errorText,
                 int /*reserved*/, int timeoutMs, platform::IClock& clock)
{
    if (successText.empty())
        return 0;
    std::string copy;
    for (int elapsed = 0; elapsed < timeoutMs;) {
        clock.SleepMs(1000);
        elapsed += 1000;
        if (!CopyReply(deviceKey, copy))
            continue;
        if (!errorText.empty() && FindReplyLine(copy, errorText) != std::string_view::npos)
            return 0;
        if (FindReplyLine(copy, successText) != std::string_view::npos)
            return 1;
    }
    return 0;
}

int WaitForListing(uint32_t deviceKey, int timeoutMs, std::string_view firstText,
                   std::string_view secondText, platform::IClock& clock)
{
    std::string copy;
    for (int elapsed = 0; elapsed < timeoutMs;) {
        if (StopFlag.load())
            return -1;
        clock.SleepMs(100);
        elapsed += 100;
        if (!CopyReply(deviceKey, copy))
            continue;
        // The start text (the listing's first label) counts anywhere; the end text only as
        // a reply line of its own after it.
        size_t at = 0;
        if (!firstText.empty() && !Contains(copy, firstText, 0, &at))
            continue;
        if (!secondText.empty() && FindReplyLine(copy, secondText, at) == std::string_view::npos)
            continue;
        return 1;
    }
    return 0;
}

int SendAndWaitForReply(uint32_t deviceKey, const std::function<void()>& send,
                        std::string_view successText, std::string_view errorText, int timeoutMs,
                        platform::IClock& clock)
{
    if (successText.empty()) {
        if (send)
            send();
        return 0;
    }
    ClearReply(deviceKey);
    if (send)
        send();
    return WaitForReply(deviceKey, successText, errorText, 0, timeoutMs, clock);
}

int SendAndWaitForListing(uint32_t deviceKey, const std::function<void()>& send, int timeoutMs,
                          std::string_view firstText, std::string_view secondText,
                          platform::IClock& clock)
{
    ClearReply(deviceKey);
    if (send)
        send();
    return WaitForListing(deviceKey, timeoutMs, firstText, secondText, clock);
}

} // namespace protocol
