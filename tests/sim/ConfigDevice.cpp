/*
 * Plays the device end of an AT command exchange. Setters store a scenario under one mutex; the
 * frame handler, installed at construction, records each AT text, picks its answer from that
 * scenario while holding the mutex, then releases it to echo, wait and send the answer in frames.
 * The sending and pausing helpers lock the same mutex themselves, so they must be called without
 * it. Set the scenario up before commands arrive, since each command is answered from the settings
 * in force when it is handled.
 */
#include "tests/sim/ConfigDevice.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace tessaly::sim {

namespace {

constexpr char kShowCommand[] = "at+show\r\n";
constexpr char kOkText[] = "OK\r\n";
constexpr char kErrorText[] = "ERROR\r\n";

} // namespace

std::string ListingLine(std::string_view label, std::string_view value, int blanks)
{
    std::string line(label);
    // A negative count is raised to 0 first; cast directly, it would become a huge size.
    line.append(static_cast<size_t>(std::max(blanks, 0)), ' ');
    line.append(value);
    line.append("\r\n");
    return line;
}

ConfigDevice::ConfigDevice(uint32_t key, std::string simText) : sim_(key, std::move(simText))
{
    sim_.SetFrameHandler([this](DeviceSim& sim, const Frame& frame) { return OnFrame(sim, frame); });
}

ConfigDevice::~ConfigDevice()
{
    // Closes the connection while every member the frame handler uses still exists.
    sim_.Close();
}

void ConfigDevice::SetListing(std::string listing)
{
    std::lock_guard<std::mutex> lock(mu_);
    listing_ = std::move(listing);
}

void ConfigDevice::SetFrameDataSize(size_t bytes)
{
    std::lock_guard<std::mutex> lock(mu_);
    // A size of 0 would keep the loop in SendAnswer from ever advancing.
    frameDataSize_ = std::max<size_t>(bytes, 1);
}

void ConfigDevice::SetFrameGapMs(int ms)
{
    std::lock_guard<std::mutex> lock(mu_);
    frameGapMs_ = std::max(ms, 0);
}

void ConfigDevice::SetDefaultAnswer(Answer answer)
{
    std::lock_guard<std::mutex> lock(mu_);
    defaultAnswer_ = answer;
}

void ConfigDevice::Script(std::string prefix, Answer answer, int delayMs)
{
    std::lock_guard<std::mutex> lock(mu_);
    scripts_.push_back({std::move(prefix), answer, std::max(delayMs, 0)});
}

void ConfigDevice::SetEcho(bool on)
{
    std::lock_guard<std::mutex> lock(mu_);
    echo_ = on;
}

void ConfigDevice::SetListingPause(size_t afterBytes, int ms)
{
    std::lock_guard<std::mutex> lock(mu_);
    listingPauseAfter_ = afterBytes;
    listingPauseMs_ = std::max(ms, 0);
}

void ConfigDevice::SetClock(platform::IClock* clock)
{
    std::lock_guard<std::mutex> lock(mu_);
    clock_ = clock;
}

std::vector<std::string> ConfigDevice::Commands() const
{
    std::lock_guard<std::mutex> lock(mu_);
    return commands_;
}

bool ConfigDevice::WaitCommands(size_t n, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return commands_.size() >= n; });
}

size_t ConfigDevice::AnswerFrames() const
{
    std::lock_guard<std::mutex> lock(mu_);
    return answerFrames_;
}

// Reads the scripts without locking, so the caller must hold mu_. Searching from the back lets a
// later script override an earlier one, and an empty prefix matches every command.
ConfigDevice::ScriptEntry ConfigDevice::AnswerFor(const std::string& command) const
{
    for (auto it = scripts_.rbegin(); it != scripts_.rend(); ++it) {
        if (command.compare(0, it->prefix.size(), it->prefix) == 0)
            return *it;
    }
    return {std::string(), defaultAnswer_, 0};
}

bool ConfigDevice::OnFrame(DeviceSim& sim, const Frame& frame)
{
    if (frame.cls != kClassCommand || frame.cmd != kCmdAtCommand)
        return false;
    const std::string command = frame.DataText();
    std::string answer;
    bool echo = false;
    int delayMs = 0;
    size_t pauseAfter = 0;
    int pauseMs = 0;
    {
        std::lock_guard<std::mutex> lock(mu_);
        commands_.push_back(command);
        echo = echo_;
        const ScriptEntry script = AnswerFor(command);
        delayMs = script.delayMs;
        if (command == kShowCommand) {
            // Only a script that names the request itself keeps the listing back.
            const bool keepBack = std::any_of(scripts_.begin(), scripts_.end(), [&](const ScriptEntry& s) {
                // Both conditions count: a Silent script for "at+" alone still lets the listing
                // out, and so does an exact Silent script overridden by a later Ok one.
                return s.prefix == kShowCommand && s.answer == Answer::Silent;
            }) && script.answer == Answer::Silent;
            if (!keepBack)
                answer = listing_ + kOkText;
            // Capped so the split stays inside the answer: 100 listing bytes plus 4 of OK text
            // give at most 104, leaving an empty second part that sends no frame.
            pauseAfter = listingPauseMs_ > 0 ? std::min(listingPauseAfter_, answer.size()) : 0;
            pauseMs = listingPauseMs_;
        } else {
            switch (script.answer) {
            case Answer::Ok: answer = kOkText; break;
            case Answer::Error: answer = kErrorText; break;
            case Answer::Silent: break;
            }
        }
    }
    // Waiters wake before the answer is sent, so a recorded command doesn't mean its answer has
    // gone out.
    cv_.notify_all();
    if (echo)
        SendAnswer(sim, command);
    if (answer.empty())
        return true;
    Pause(delayMs);
    const std::string_view text(answer);
    if (pauseAfter > 0) {
        SendAnswer(sim, text.substr(0, pauseAfter));
        Pause(pauseMs);
        SendAnswer(sim, text.substr(pauseAfter));
    } else {
        SendAnswer(sim, text);
    }
    return true;
}

void ConfigDevice::Pause(int ms)
{
    platform::IClock* clock;
    {
        std::lock_guard<std::mutex> lock(mu_);
        clock = clock_;
    }
    // The clock was copied under the lock, but the sleep runs without it, so setters and
    // WaitCommands aren't held up.
    if (ms <= 0)
        return;
    if (clock)
        clock->SleepMs(static_cast<uint32_t>(ms));
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void ConfigDevice::SendAnswer(DeviceSim& sim, std::string_view text)
{
    size_t chunk;
    int gapMs;
    {
        std::lock_guard<std::mutex> lock(mu_);
        chunk = frameDataSize_;
        gapMs = frameGapMs_;
    }
    // With 1000 bytes a frame, 2500 bytes go out as 1000, 1000 and 500, with two gaps between
    // them.
    for (size_t at = 0; at < text.size(); at += chunk) {
        if (at > 0)
            Pause(gapMs);
        const size_t n = std::min(chunk, text.size() - at);
        const auto* bytes = reinterpret_cast<const uint8_t*>(text.data() + at);
        // A failed send drops the rest of this text, and the failed frame isn't counted.
        if (!sim.SendFrame(kClassDevice, kCmdAtCommand, Bytes(bytes, bytes + n)))
            return;
        std::lock_guard<std::mutex> lock(mu_);
        ++answerFrames_;
    }
}

} // namespace tessaly::sim
