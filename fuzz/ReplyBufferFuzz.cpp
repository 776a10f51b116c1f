// The reply text of two devices and the waits that read it, whatever a device sends and
// whatever texts are waited for, on a virtual clock (nothing sleeps). An append never
// lets a buffer pass its size, keeps the newest bytes and drops only the oldest, in
// order, and keeps everything while it fits; one device's text never changes another's;
// a wait never changes the text, ends within its time-out, ends at once when Stop is
// set, and reports a text only when the text is there.
//
// Input: a sequence of operations, each an operation byte (bits 0-2: what; bit 3: the
// second device) and its argument bytes.
#include "protocol/ReplyBuffer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kKeys[2] = {0x12345678u, 0x00000042u};

struct Reader {
    const uint8_t* p;
    size_t n;
    uint8_t Byte() { return n > 0 ? (--n, *p++) : 0; }
    std::string Text()
    {
        static const char* const kTexts[] = {"OK", "ERROR", "at+show", "\r\nOK\r\n", "", "K\r"};
        const uint8_t choice = Byte();
        if (choice < 0x80)
            return kTexts[choice % 6];
        std::string t;
        for (int i = choice & 7; i > 0 && n > 0; --i)
            t.push_back(char(Byte()));
        return t;
    }
};

std::string Copy(uint32_t key)
{
    std::string text;
    protocol::CopyReply(key, text);
    return text;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void Append(uint32_t key, const std::vector<uint8_t>& bytes)
{
    const std::string before = Copy(key);
    protocol::AppendReply(key, bytes.empty() ? nullptr : bytes.data(), int(bytes.size()));
    const std::string after = Copy(key);
    std::string added(bytes.begin(), bytes.end());
    for (char& c : added)
        if (c == 0)
            c = ' ';
    const size_t kept = std::min(added.size(), after.size());
    if (after.size() > size_t(protocol::kReplyBufferSize) || kept < std::min(added.size(), size_t(protocol::kReplyBufferSize)) ||
        after.compare(after.size() - kept, kept, added, added.size() - kept, kept) != 0)
        std::abort();
    // What stays of the old text is its newest part; all of it while the whole fits.
    const size_t old = after.size() - kept;
    if (old > before.size() || before.compare(before.size() - old, old, after, 0, old) != 0)
        std::abort();
    if (before.size() + added.size() <= size_t(protocol::kReplyAppendLimit) && after != before + added)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 16 * 1024)
        return 0;
    protocol::StopFlag.store(0);
    for (uint32_t key : kKeys)
        protocol::ClearReply(key);
    platform::VirtualClock clock;
    Reader in{data, size};
    while (in.n > 0) {
        const uint8_t op = in.Byte();
        const uint32_t key = kKeys[op >> 3 & 1];
        const uint32_t other = kKeys[(op >> 3 & 1) ^ 1];
        const std::string otherBefore = Copy(other);
        switch (op & 7) {
        case 0:
        case 1: {   // bytes as they came
            std::vector<uint8_t> bytes(in.Byte());
            for (uint8_t& b : bytes)
                b = in.Byte();
            Append(key, bytes);
            break;
        }
        case 2: {   // a long run of one byte, to reach the buffer's limit
            const size_t n = size_t(in.Byte()) * 256 + in.Byte();
            Append(key, std::vector<uint8_t>(n, in.Byte()));
            break;
        }
        case 3:
            protocol::ClearReply(key);
            if (!Copy(key).empty())
                std::abort();
            break;
        case 4: {
            const int timeout = (in.Byte() % 20) * 100;
            const std::string first = in.Text(), second = in.Text();
            const std::string text = Copy(key);
            const uint64_t start = clock.NowMs();
            const int r = protocol::WaitForListing(key, timeout, first, second, clock);
            const uint64_t waited = clock.NowMs() - start;
            // Stop is tested before every look; a time-out of 0 makes none.
            const bool stop = protocol::StopFlag.load() != 0 && timeout > 0;
            if (Copy(key) != text || waited > uint64_t(timeout) || (stop && (r != -1 || waited != 0)) ||
                (!stop && r == -1) || r < -1 || r > 1 || (r == 0 && waited != uint64_t(timeout)) ||
                (r == 1 && (!Has(text, first) || !Has(text, second))))
                std::abort();
            break;
        }
        case 5: {
            const int timeout = (in.Byte() % 4) * 1000;
            const std::string success = in.Text(), error = in.Text();
            const std::string text = Copy(key);
            const uint64_t start = clock.NowMs();
            const int r = protocol::WaitForReply(key, success, error, 0, timeout, clock);
            const uint64_t waited = clock.NowMs() - start;
            if (Copy(key) != text || waited > uint64_t(timeout) || (r != 0 && r != 1) ||
                (r == 1 && (success.empty() || !Has(text, success))) ||
                (!Has(text, success) && !Has(text, error) && r != 0))
                std::abort();
            break;
        }
        case 6:
            protocol::StopFlag.store(protocol::StopFlag.load() ? 0 : 1);
            break;
        default:
            break;
        }
        if (Copy(other) != otherBefore)
            std::abort();
    }
    protocol::StopFlag.store(0);
    return 0;
}
