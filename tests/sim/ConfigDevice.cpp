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

void ConfigDevice::Script(std::string prefix, Answer answer)
{
    std::lock_guard<std::mutex> lock(mu_);
    scripts_.emplace_back(std::move(prefix), answer);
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

ConfigDevice::Answer ConfigDevice::AnswerFor(const std::string& command) const
{
    for (auto it = scripts_.rbegin(); it != scripts_.rend(); ++it) {
        if (command.compare(0, it->first.size(), it->first) == 0)
            return it->second;
    }
    return defaultAnswer_;
}

bool ConfigDevice::OnFrame(DeviceSim& sim, const Frame& frame)
{
    if (frame.cls != kClassCommand || frame.cmd != kCmdAtCommand)
        return false;
    const std::string command = frame.DataText();
    std::string answer;
    {
        std::lock_guard<std::mutex> lock(mu_);
        commands_.push_back(command);
        if (command == kShowCommand) {
            // Only a script that names the request itself keeps the listing back.
            const bool keepBack = std::any_of(scripts_.begin(), scripts_.end(), [&](const auto& s) {
                return s.first == kShowCommand && s.second == Answer::Silent;
            }) && AnswerFor(command) == Answer::Silent;
            if (!keepBack)
                answer = listing_ + kOkText;
        } else {
            switch (AnswerFor(command)) {
            case Answer::Ok: answer = kOkText; break;
            case Answer::Error: answer = kErrorText; break;
            case Answer::Silent: break;
            }
        }
    }
    cv_.notify_all();
    if (!answer.empty())
        SendAnswer(sim, answer);
    return true;
}

void ConfigDevice::SendAnswer(DeviceSim& sim, const std::string& text)
{
    size_t chunk;
    int gapMs;
    {
        std::lock_guard<std::mutex> lock(mu_);
        chunk = frameDataSize_;
        gapMs = frameGapMs_;
    }
    for (size_t at = 0; at < text.size(); at += chunk) {
        if (at > 0 && gapMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
        const size_t n = std::min(chunk, text.size() - at);
        const auto* bytes = reinterpret_cast<const uint8_t*>(text.data() + at);
        if (!sim.SendFrame(kClassDevice, kCmdAtCommand, Bytes(bytes, bytes + n)))
            return;
        std::lock_guard<std::mutex> lock(mu_);
        ++answerFrames_;
    }
}

} // namespace tessaly::sim
