/*
 * Plays the device in a firmware transfer over a DeviceSim and checks the image it receives. Run
 * sends the request, reads the answer, reports ready and calls TakeBurst until the announced bytes
 * are in, acknowledging each burst before the last, then sends the finished frame. Waits pick
 * frames by class and command and leave others queued. The Result is filled as far as the exchange
 * got.
 */
#include "tests/sim/FirmwareClient.h"

#include <algorithm>

namespace tessaly::sim {

namespace {

constexpr uint16_t kUpgradeVersion = 1;
constexpr uint8_t kRequest = 0x01;
constexpr uint8_t kReady = 0x02;
constexpr uint8_t kBlock = 0x03;
// One command with two meanings: a stop when the centre sends it, finished when the device does.
constexpr uint8_t kStopOrFinished = 0x05;

Bytes UpgradeFrame(uint32_t key, uint8_t cmd, const Bytes& data)
{
    return BuildFrameBytes(key, kClassUpgradeDevice, cmd, data, kUpgradeVersion);
}

uint8_t Sum(const Bytes& b)
{
    uint8_t s = 0;
    for (uint8_t x : b)
        s = static_cast<uint8_t>(s + x);
    return s;
}

// Accepts a stop as well, so a refusal ends the wait at once instead of running into the timeout.
bool IsAnswerToRequest(const Frame& f)
{
    return f.cls == kClassUpgradeCentre && (f.cmd == kRequest || f.cmd == kStopOrFinished);
}

bool IsBlockOrStop(const Frame& f)
{
    return f.cls == kClassUpgradeCentre && (f.cmd == kBlock || f.cmd == kStopOrFinished);
}

} // namespace

Bytes BuildUpgradeRequestData(uint32_t startOffset, uint8_t window, const std::string& versionName,
                              size_t dataLength, uint8_t kind)
{
    // 47 is 7 fixed bytes plus 40 for the name. The buffer is at least that long so the writes
    // below stay inside it, and is cut afterwards: a dataLength of 10 keeps 3 name characters.
    Bytes d(std::max<size_t>(dataLength, 47), 0);
    d[0] = kind;
    d[1] = static_cast<uint8_t>(startOffset >> 24);
    d[2] = static_cast<uint8_t>(startOffset >> 16);
    d[3] = static_cast<uint8_t>(startOffset >> 8);
    d[4] = static_cast<uint8_t>(startOffset);
    d[6] = window;
    std::copy_n(versionName.begin(), std::min<size_t>(versionName.size(), 40), d.begin() + 7);
    d.resize(dataLength);
    return d;
}

Bytes BuildUpgradeRequest(uint32_t key, uint32_t startOffset, uint8_t window, const std::string& versionName,
                          size_t dataLength)
{
    return UpgradeFrame(key, kRequest, BuildUpgradeRequestData(startOffset, window, versionName, dataLength));
}

Bytes BuildUpgradeReady(uint32_t key, uint8_t status) { return UpgradeFrame(key, kReady, {status}); }

Bytes BuildBlockAck(uint32_t key, uint8_t status, uint16_t block)
{
    return UpgradeFrame(key, kBlock, {status, static_cast<uint8_t>(block >> 8), static_cast<uint8_t>(block)});
}

Bytes BuildUpgradeFinished(uint32_t key) { return UpgradeFrame(key, kStopOrFinished, {0x01}); }

bool FirmwareClient::TakeBurst(const Options& o, uint32_t first, Result& r, Bytes& burst)
{
    // Read as signed, so 200 becomes -56 and the loop would not run; Run refuses such windows
    // beforehand. Usable windows are 1 to 127.
    const int window = static_cast<int8_t>(o.window);
    for (int i = 0; i < window; ++i) {
        // The timeout applies to each block, not to the whole burst.
        auto f = device_.WaitFrameWhere(IsBlockOrStop, o.timeoutMs);
        if (!f) {
            r.error = "no block " + std::to_string(first + uint32_t(i));
            return false;
        }
        if (f->cmd == kStopOrFinished) {
            r.stopped = true;
            r.stopValue = f->data.empty() ? 0 : f->data[0];
            r.error = "stopped during the transfer";
            return false;
        }
        if (!f->checksumOk || f->data.size() < 2 || f->version != kUpgradeVersion) {
            r.error = "bad block frame";
            return false;
        }
        const uint16_t index = static_cast<uint16_t>((f->data[0] << 8) | f->data[1]);
        // Block numbers are compared in 16 bits, so block 65536 is expected as 0.
        if (index != static_cast<uint16_t>(first + uint32_t(i))) {
            r.error = "block " + std::to_string(index) + " where " + std::to_string(first + uint32_t(i)) +
                      " was due";
            return false;
        }
        ++r.blocks;
        // A block with only its number adds no bytes but still fills a place in the window, so the
        // centre must send a full window even when its data runs out.
        if (f->data.size() == 2)
            ++r.emptyBlocks;
        burst.insert(burst.end(), f->data.begin() + 2, f->data.end());
    }
    return true;
}

FirmwareClient::Result FirmwareClient::Run(const Options& o)
{
    Result r;
    const uint32_t key = device_.Key();
    if (!device_.SendRaw(BuildUpgradeRequest(key, o.startOffset, o.window, o.versionName))) {
        r.error = "request not sent";
        return r;
    }
    auto answer = device_.WaitFrameWhere(IsAnswerToRequest, o.timeoutMs);
    if (!answer) {
        r.error = "no answer to the request";
        return r;
    }
    r.responded = true;
    if (answer->cmd == kStopOrFinished) {
        r.stopped = true;
        r.stopValue = answer->data.empty() ? 0 : answer->data[0];
        return r;
    }
    if (!answer->checksumOk || answer->data.empty()) {
        r.error = "bad response frame";
        return r;
    }
    r.status = answer->data[0];
    // A refusal returns without an error text, and before the size check, so it may be shorter
    // than 10 bytes.
    if (r.status != 1)
        return r;
    if (answer->data.size() != 10) {
        r.error = "response of " + std::to_string(answer->data.size()) + " data bytes";
        return r;
    }
    const Bytes& d = answer->data;
    // Only reported; the bursts go by the window in the options.
    r.window = d[3];
    r.blockSize = static_cast<uint16_t>((d[4] << 8) | d[5]);
    r.announced = (uint32_t(d[6]) << 24) | (uint32_t(d[7]) << 16) | (uint32_t(d[8]) << 8) | d[9];
    // Equal is refused too, so at least one byte is due and received.back() below is valid.
    if (r.announced <= o.startOffset) {
        r.error = "announced size below the start offset";
        return r;
    }
    const size_t toReceive = r.announced - o.startOffset;
    if (static_cast<int8_t>(o.window) <= 0) {
        r.error = "no window";
        return r;
    }

    device_.SendRaw(BuildUpgradeReady(key, 1));
    Bytes received;
    uint32_t first = 0;
    bool resent = false;
    for (int burstNo = 0;;) {
        Bytes burst;
        if (!TakeBurst(o, first, r, burst))
            return r;
        ++r.bursts;
        // first and burstNo stay as they are, so the same block numbers are expected again. The
        // first copy is thrown away with burst, though r.blocks and r.bursts count both; resent
        // keeps this from repeating forever.
        if (burstNo == o.resendBurst && !resent) {
            // As if a block of this burst had been lost: ask for the whole burst again.
            resent = true;
            device_.SendRaw(BuildBlockAck(key, 4, static_cast<uint16_t>(first)));
            continue;
        }
        received.insert(received.end(), burst.begin(), burst.end());
        if (received.size() > toReceive) {
            r.error = "more bytes than announced";
            return r;
        }
        if (received.size() == toReceive)
            break;
        // The burst is named by its first block: with a window of 8 the acknowledgements carry 0,
        // 8, 16. The last burst gets the finished frame instead.
        device_.SendRaw(BuildBlockAck(key, 1, static_cast<uint16_t>(first)));
        first += o.window;
        ++burstNo;
    }
    // The announced size includes a final sum byte: 1001 announced from offset 200 means 800 image
    // bytes and the sum.
    r.checksum = received.back();
    r.image.assign(received.begin(), received.end() - 1);
    // The sum covers the image from its start, so a resumed transfer needs the bytes before
    // startOffset in prefix.
    Bytes whole = o.prefix;
    whole.insert(whole.end(), r.image.begin(), r.image.end());
    r.checksumOk = Sum(whole) == r.checksum;
    // Sent even when the sum is wrong, so callers must test checksumOk as well as finished.
    device_.SendRaw(BuildUpgradeFinished(key));
    r.finished = true;
    return r;
}

} // namespace tessaly::sim
