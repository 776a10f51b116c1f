#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/sys/Clock.h"
#include "protocol/ReplyBuffer.h"

using namespace protocol;

namespace {

// Each test uses keys of its own: the map lives as long as the process.
std::atomic<uint32_t> nextKey{0x10000000};
uint32_t FreshKey() { return nextKey++; }

void Append(uint32_t key, const std::string& text)
{
    AppendReply(key, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
}

std::string Copy(uint32_t key)
{
    std::string s;
    CopyReply(key, s);
    return s;
}

// A virtual clock that runs a step at given virtual times (as a device answering would).
class ScriptClock : public platform::IClock {
public:
    void At(uint64_t ms, std::function<void()> step) { steps_.push_back({ms, std::move(step)}); }
    uint64_t NowMs() override { return now_; }
    int64_t UnixTime() override { return 1700000000 + static_cast<int64_t>(now_ / 1000); }
    void SleepMs(uint32_t ms) override
    {
        now_ += ms;
        ++sleeps_;
        for (auto& s : steps_)
            if (s.fn && s.ms <= now_) {
                auto fn = std::move(s.fn);
                s.fn = nullptr;
                fn();
            }
    }
    uint64_t now_ = 0;
    int sleeps_ = 0;

private:
    struct Step {
        uint64_t ms;
        std::function<void()> fn;
    };
    std::vector<Step> steps_;
};

TEST(ReplyBuffer, EntriesAreCreatedByTheFirstReplyText)
{
    const uint32_t key = FreshKey();
    std::string out = "stale";
    EXPECT_FALSE(CopyReply(key, out));
    EXPECT_TRUE(out.empty());
    ClearReply(key);                       // no entry is created by a clear
    EXPECT_EQ(ReplyLength(key), -1);
    Append(key, std::string("O\0K", 3));
    EXPECT_TRUE(CopyReply(key, out));
    EXPECT_EQ(out, "O K");                 // exactly the new bytes, zeros as blanks
    ClearReply(key);
    EXPECT_TRUE(CopyReply(key, out));
    EXPECT_EQ(out, "");
    Append(key, "OK");                     // an emptied entry fills again
    EXPECT_EQ(Copy(key), "OK");
}

// A departed device's entry goes; the others stay, and it starts again as a new device.
TEST(ReplyBuffer, ReleasedEntriesAreGoneUntilTheNextReplyText)
{
    const uint32_t gone = FreshKey();
    const uint32_t kept = FreshKey();
    const uint32_t never = FreshKey();
    Append(gone, "ERROR");
    Append(kept, "OK");
    const size_t before = ReplyBufferCount();
    ReleaseReplies({gone, never});
    EXPECT_EQ(ReplyBufferCount(), before - 1);
    std::string out;
    EXPECT_FALSE(CopyReply(gone, out));
    EXPECT_EQ(ReplyLength(never), -1);
    EXPECT_EQ(Copy(kept), "OK");
    Append(gone, "OK");
    EXPECT_EQ(Copy(gone), "OK");           // not the old text
}

TEST(ReplyBuffer, AppendRuleAtTheLimit)
{
    const struct {
        int held, added, length;
    } cases[] = {
        {36684 - 4096, 4096, 36684},              // exactly at the limit: plain append
        {36685 - 4096, 4096, 36685 - 18384},      // one past: the oldest 18384 go first
        {33000, 4096, 33000 - 18384 + 4096},      // 18712
        {36684, 4, 36684 - 18384 + 4},
        {100, 40000, 36688},                      // an oversized append keeps its newest bytes
        {36000, 30000, 36688},                    // one drop is not enough: more of the oldest go
    };
    for (const auto& c : cases) {
        const uint32_t key = FreshKey();
        std::string held(static_cast<size_t>(c.held), 'a');
        for (size_t i = 0; i < held.size(); ++i)
            held[i] = static_cast<char>('a' + i % 26);
        Append(key, held);
        std::string added(static_cast<size_t>(c.added), 'Z');
        added.back() = '!';
        Append(key, added);
        const std::string text = Copy(key);
        ASSERT_EQ(static_cast<int>(text.size()), c.length) << c.held << "+" << c.added;
        const size_t keep = std::min(added.size(), text.size());
        EXPECT_EQ(text.substr(text.size() - keep), added.substr(added.size() - keep));
        if (static_cast<int>(text.size()) > c.added) {
            // What survives of the old text is its newest part, in order.
            const std::string old = text.substr(0, text.size() - added.size());
            EXPECT_EQ(old, held.substr(held.size() - old.size()));
        }
    }
}

TEST(WaitForReply, LooksEverySecondErrorFirst)
{
    const uint32_t key = FreshKey();
    const struct {
        const char* what;
        std::vector<std::pair<uint64_t, std::string>> replies;
        const char* success;
        int result;
        uint64_t endMs;
    } cases[] = {
        {"OK after 2.5 s", {{2500, "\r\nOK\r\n"}}, "OK", 1, 3000},
        {"ERROR then OK", {{500, "ERROR\r\n"}, {600, "OK\r\n"}}, "OK", 0, 1000},
        {"zero bytes before OK", {{100, std::string("\0\0O", 3)}, {200, "K"}}, "OK", 1, 1000},
        // Devices echo what they are sent: an answer text inside the echo is no answer.
        {"echo holding OK, ERROR 1.5 s later", {{10, "AT+RTUINIOLRMTXT1=TANK OK\r\n"}, {1500, "ERROR\r\n"}}, "OK",
         0, 2000},
        {"echo ending in OK, OK 1.5 s later", {{10, "at+x=BOOK\r\n"}, {1500, "\r\nOK\r\n"}}, "OK", 1, 2000},
        {"echo holding ERROR, OK 1.5 s later", {{10, "at+x=PUMP ERROR\r\n"}, {1500, "OK\r\n"}}, "OK", 1, 2000},
        {"no answer", {}, "OK", 0, 15000},
        {"answer after the time-out", {{15500, "OK"}}, "OK", 0, 15000},
        {"answer at the last look", {{15000, "OK"}}, "OK", 1, 15000},
    };
    for (const auto& c : cases) {
        ClearReply(key);
        ScriptClock clock;
        for (const auto& [ms, text] : c.replies)
            clock.At(ms, [key, text] { Append(key, text); });
        EXPECT_EQ(WaitForReply(key, c.success, "ERROR", 0, 15000, clock), c.result) << c.what;
        EXPECT_EQ(clock.now_, c.endMs) << c.what;
    }
}

TEST(FindReplyLine, AnswerTextsCountOnlyAsLinesOfTheirOwn)
{
    constexpr size_t no = std::string_view::npos;
    const struct {
        std::string text;
        const char* line;
        size_t at;
    } cases[] = {
        {"OK\r\n", "OK", 0},
        {"\r\nOK\r\n", "OK", 2},
        {"at+ver\nOK\n", "OK", 7},
        {"xOK\r\n", "OK", no},
        {"BOOK\r\n", "OK", no},
        {"OKAY\r\n", "OK", no},
        {"\r\nOK", "OK", 2},                               // at the end: more may follow
        {"OK", "OK", 0},
        {"AT+RTUINIOLRMTXT1=TANK OK\r\n", "OK", no},
        {"Rtu input io1 alarm text:    OK\r\n", "OK", no},
        {"at+x=BOOK\r\nOK\r\n", "OK", 11},                // the first one that stands alone
        {"ERROR\r\nOK\r\n", "ERROR", 0},
        {"at+x=ERROR\r\n", "ERROR", no},
        {"  OK  \r\n", "OK", 2},                           // zero bytes, read as blanks, around it
        {"\r\n OK ", "OK", 3},
        {"", "OK", no},
        {"OK\r\n", "", no},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindReplyLine(c.text, c.line), c.at) << c.text;
    // From a position on: a line that starts before it does not count.
    EXPECT_EQ(FindReplyLine("OK\r\nAccess Point Name: x\r\nOK\r\n", "OK", 4), 26u);
    EXPECT_EQ(FindReplyLine("OK\r\nAccess", "OK", 1), no);

    // Zero bytes in the buffer itself, before and after the answer, through a wait.
    const uint32_t key = FreshKey();
    Append(key, std::string("ERR\r\n\0\0OK\0", 10));
    ScriptClock clock;
    EXPECT_EQ(WaitForReply(key, "OK", "ERROR", 0, 15000, clock), 1);
    EXPECT_EQ(clock.now_, 1000u);
}

TEST(WaitForReply, EmptySuccessTextReturnsAtOnceLeavingTheBuffer)
{
    const uint32_t key = FreshKey();
    Append(key, "OK");
    ScriptClock clock;
    bool sent = false;
    EXPECT_EQ(SendAndWaitForReply(key, [&] { sent = true; }, "", "ERROR", 15000, clock), 0);
    EXPECT_TRUE(sent);
    EXPECT_EQ(clock.now_, 0u);
    EXPECT_EQ(Copy(key), "OK");
}

TEST(WaitForReply, AFastAnswerIsNotLost)
{
    // The device answers while the command is still being sent: the buffer is emptied
    // before the send, so the answer is found at the first look.
    const uint32_t key = FreshKey();
    Append(key, "OK left over from an earlier command");
    Append(key, "ERROR");
    ScriptClock clock;
    const int r = SendAndWaitForReply(key, [key] { Append(key, "\r\nOK\r\n"); }, "OK", "ERROR", 15000, clock);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(clock.now_, 1000u);
}

TEST(WaitForListing, WaitsForBothTextsInOrder)
{
    const uint32_t key = FreshKey();
    const struct {
        const char* what;
        std::vector<std::pair<uint64_t, std::string>> replies;
        int result;
        uint64_t endMs;
    } cases[] = {
        {"label then OK", {{250, "Access Point Name: cmnet\r\n"}, {1000, "OK\r\n"}}, 1, 1000},
        {"OK only before the label", {{100, "OK\r\n"}, {500, "Access Point Name:\r\n"}, {2050, "\r\nOK"}}, 1, 2100},
        {"OK inside a value, the listing's own 1.5 s later",
         {{100, "Access Point Name:    cmnet\r\nRtu input io1 alarm text:    TANK OK\r\n"},
          {1600, "Rtu alarm upload number:    1\r\nOK\r\n"}},
         1, 1600},
        {"never completes", {{100, "Access Point Name:"}}, 0, 160000},
    };
    for (const auto& c : cases) {
        ClearReply(key);
        ScriptClock clock;
        for (const auto& [ms, text] : c.replies)
            clock.At(ms, [key, text] { Append(key, text); });
        EXPECT_EQ(WaitForListing(key, 160000, "Access Point Name:", "OK", clock), c.result) << c.what;
        EXPECT_EQ(clock.now_, c.endMs) << c.what;
    }
    // A device that never sent reply text: the whole time-out, 1600 looks.
    ScriptClock clock;
    EXPECT_EQ(WaitForListing(FreshKey(), 160000, "Access Point Name:", "OK", clock), 0);
    EXPECT_EQ(clock.sleeps_, 1600);
}

TEST(WaitForListing, StopFlagEndsItWithinOneStep)
{
    const uint32_t key = FreshKey();
    ScriptClock clock;
    clock.At(5050, [] { StopFlag = 1; });
    EXPECT_EQ(SendAndWaitForListing(key, [] {}, 160000, "Access Point Name:", "OK", clock), -1);
    EXPECT_LE(clock.now_, 5050u + 100u);
    // Set before the call: no look at all.
    ScriptClock again;
    EXPECT_EQ(WaitForListing(key, 160000, "A", "B", again), -1);
    EXPECT_EQ(again.sleeps_, 0);
    StopFlag = 0;
}

TEST(ReplyBuffer, ReceiverAndWaiterShareTheMap)
{
    // The receive thread appends while a configuration thread clears, copies and waits.
    const uint32_t key = FreshKey();
    std::atomic<bool> done{false};
    std::thread receiver([&] {
        const std::string chunk(1000, 'x');
        for (int i = 0; i < 2000 && !done; ++i)
            Append(key, i == 1500 ? std::string("OK") : chunk);
    });
    platform::VirtualClock clock;
    std::string copy;
    for (int i = 0; i < 200; ++i) {
        ClearReply(key);
        CopyReply(key, copy);
        EXPECT_LE(copy.size(), static_cast<size_t>(kReplyBufferSize));
    }
    WaitForReply(key, "OK", "ERROR", 0, 3000, clock);
    done = true;
    receiver.join();
    EXPECT_LE(ReplyLength(key), kReplyBufferSize);
}

} // namespace
