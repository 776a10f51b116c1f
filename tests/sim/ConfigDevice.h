// A simulated device that answers AT configuration commands (class 0xD0, command 0x20)
// the way a field device does:
//   - "at+show\r\n": the listing it was given, then "OK\r\n", cut into several 0x50 0x20
//     frames (SetFrameDataSize bytes of text each), paced like a modem link (SetFrameGapMs)
//     so that the link service reads them in pieces of at most a few frames;
//   - any other command: "OK\r\n", "ERROR\r\n" or nothing, as scripted by command prefix
//     (a Silent script of "at+show\r\n" itself keeps the listing back), at once or after
//     a scripted delay;
//   - with echo on, every AT text comes back in a frame of its own before the answer, as
//     a modem with command echo does.
// Every AT text it receives is recorded in arrival order. Its pauses (frame gaps, answer
// delays, the listing's pause) are taken on the clock given with SetClock, so that they
// keep step with the waits of a centre that runs on the same clock.
//
//   tessaly::sim::ConfigDevice dev(tessaly::sim::KeyFromDeviceNumber(12345678));
//   dev.SetListing(ListingLine("Total Servers", "2") + ...);
//   dev.Script("AT+RTUINIOEN3=", ConfigDevice::Answer::Error);
//   ASSERT_TRUE(dev.Sim().Connect(port));
//   ASSERT_TRUE(dev.Sim().Register());
//
// Thread safe; the answers are sent from the simulator's receive thread.
#pragma once

#include "platform/sys/Clock.h"
#include "tests/sim/DeviceSim.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaly::sim {

// One listing line: the label, `blanks` blanks, the value, CR LF.
std::string ListingLine(std::string_view label, std::string_view value, int blanks = 4);

class ConfigDevice {
public:
    enum class Answer { Ok, Error, Silent };

    explicit ConfigDevice(uint32_t key, std::string simText = "13800000000");
    ~ConfigDevice();
    ConfigDevice(const ConfigDevice&) = delete;
    ConfigDevice& operator=(const ConfigDevice&) = delete;

    // The device's connection: Connect, Register, Close, ...
    DeviceSim& Sim() { return sim_; }

    // The text sent for "at+show\r\n", before the closing "OK\r\n".
    void SetListing(std::string listing);
    // Bytes of answer text per frame (at least 1; 1000 unless set).
    void SetFrameDataSize(size_t bytes);
    // Pause between two frames of one answer (20 ms unless set).
    void SetFrameGapMs(int ms);
    // Answer to commands that no script matches (Ok unless set).
    void SetDefaultAnswer(Answer answer);
    // Commands that begin with `prefix` get `answer`, `delayMs` after the command (and its
    // echo); the latest matching script wins.
    void Script(std::string prefix, Answer answer, int delayMs = 0);
    // Sends every AT text back before answering it (off unless set).
    void SetEcho(bool on);
    // The listing's answer pauses `ms` after its first `afterBytes` bytes (0: no pause).
    void SetListingPause(size_t afterBytes, int ms);
    // Clock of the pauses; null (the default): the wall clock. The clock must outlive the
    // device's connection.
    void SetClock(platform::IClock* clock);

    // Every AT text received so far.
    std::vector<std::string> Commands() const;
    // Waits until at least n AT texts have arrived in all.
    bool WaitCommands(size_t n, int timeoutMs) const;
    // Number of answer frames sent so far (echoes included).
    size_t AnswerFrames() const;

private:
    bool OnFrame(DeviceSim& sim, const Frame& frame);
    struct ScriptEntry {
        std::string prefix;
        Answer answer;
        int delayMs;
    };
    ScriptEntry AnswerFor(const std::string& command) const;
    void SendAnswer(DeviceSim& sim, std::string_view text);
    void Pause(int ms);

    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    std::string listing_;
    size_t frameDataSize_ = 1000;
    int frameGapMs_ = 20;
    Answer defaultAnswer_ = Answer::Ok;
    std::vector<ScriptEntry> scripts_;
    bool echo_ = false;
    size_t listingPauseAfter_ = 0;
    int listingPauseMs_ = 0;
    platform::IClock* clock_ = nullptr;
    std::vector<std::string> commands_;
    size_t answerFrames_ = 0;
    DeviceSim sim_;  // last: its receive thread ends before the state above goes
};

} // namespace tessaly::sim
