/*
 * Turns field values into escaped device frames and received bytes back into fields. Going out, a
 * payload is laid out first, wrapped in header, sum and flags, and escaped last, so lengths and
 * sum refer to unescaped bytes. Coming in, FrameCutter splits the stream at flags and DecodeFrame
 * unescapes one span and reads it by fixed offsets. Only FrameCutter keeps state between calls.
 */
#include "tests/sim/DeviceFrames.h"

#include "linkservice/FramePrimitives.h"

#include <cctype>
#include <cstdio>

namespace tessaly::sim {

namespace {

void PutU16(Bytes& b, uint16_t v)
{
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}

void PutU32(Bytes& b, uint32_t v)
{
    b.push_back(uint8_t(v >> 24));
    b.push_back(uint8_t(v >> 16));
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}

uint16_t GetU16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }

Bytes Unescape(const uint8_t* bytes, size_t n)
{
    Bytes out(n);
    out.resize(size_t(UnescapeFrame(out.data(), bytes, int(n))));
    return out;
}

} // namespace

uint32_t KeyFromDeviceNumber(uint32_t number)
{
    uint32_t key = 0;
    // Each round moves the lowest decimal digit one nibble higher: 407 gives 7, then 0 << 4, then
    // 4 << 8, so 0x407.
    for (int shift = 0; shift < 32; shift += 4) {
        key |= (number % 10) << shift;
        number /= 10;
    }
    return key;
}

Bytes BuildUnescapedFrame(uint32_t key, uint8_t cls, uint8_t cmd, const uint8_t* data, size_t n,
                          uint16_t version)
{
    Bytes f;
    f.reserve(n + 15);
    f.push_back(kFrameFlag);
    PutU16(f, version);
    // Counts key, class, command and data length (8 bytes) plus the data: 20 data bytes give 28 in
    // a 35-byte frame. n must not exceed 65527 to fit the field.
    PutU16(f, uint16_t(n + 8));
    PutU32(f, key);
    f.push_back(cls);
    f.push_back(cmd);
    PutU16(f, uint16_t(n));
    f.insert(f.end(), data, data + n);
    const size_t len = f.size();
    // AppendChecksum writes through a raw pointer, so room for the sum and the end flag must exist
    // first.
    f.resize(len + 2);
    AppendChecksum(f.data(), int(len));
    return f;
}

Bytes EscapeBytes(const Bytes& unescaped)
{
    if (unescaped.empty())
        return {};
    // Room for every byte to become a two-byte escape; the result is then cut to the returned
    // length.
    Bytes out(unescaped.size() * 2);
    out.resize(size_t(EscapeFrame(out.data(), unescaped.data(), int(unescaped.size()), int(out.size()))));
    return out;
}

Bytes BuildFrameBytes(uint32_t key, uint8_t cls, uint8_t cmd, const Bytes& data, uint16_t version)
{
    return EscapeBytes(BuildUnescapedFrame(key, cls, cmd, data.data(), data.size(), version));
}

static Bytes SimField(std::string_view simText)
{
    Bytes name(20, ' ');
    for (size_t i = 0; i < simText.size() && i < 20; ++i)
        name[i] = uint8_t(simText[i]);
    return name;
}

Bytes BuildRegistration(uint32_t key, std::string_view simText)
{
    return BuildFrameBytes(key, kClassDevice, kCmdRegistration, SimField(simText));
}

bool RegistrationIsPlain(uint32_t key, std::string_view simText)
{
    const Bytes b = BuildRegistration(key, simText);
    // 15 frame bytes plus 20 of text make 35; an escape in key, text or sum makes it longer.
    return b.size() == 35 && b[34] == kFrameFlag;
}

Bytes BuildHeartbeat(uint32_t key)
{
    return BuildFrameBytes(key, kClassDevice, kCmdHeartbeat);
}

Bytes BuildIoStateData(uint8_t reportNo, const std::vector<DigitalGroup>& digital,
                       const std::vector<AnalogGroup>& analog)
{
    Bytes d;
    d.push_back(reportNo);
    // Counts travel as one byte, so no list may hold more than 255 entries.
    d.push_back(uint8_t(digital.size()));
    for (const DigitalGroup& g : digital) {
        d.push_back(g.channel);
        d.push_back(uint8_t(g.samples.size()));
        for (const DigitalSample& s : g.samples) {
            d.push_back(s.level);
            PutU32(d, s.time);
        }
    }
    d.push_back(uint8_t(analog.size()));
    for (const AnalogGroup& g : analog) {
        d.push_back(g.channel);
        d.push_back(uint8_t(g.samples.size()));
        for (const AnalogSample& s : g.samples) {
            PutU32(d, uint32_t(s.value));
            PutU32(d, s.time);
        }
    }
    return d;
}

Bytes BuildSimpleIoState(uint8_t reportNo, int32_t value, uint32_t time)
{
    // One group with one sample on each side: 1 + 1 + (2 + 5) + 1 + (2 + 8) = 20 bytes.
    return BuildIoStateData(reportNo, {{1, {{1, time}}}}, {{1, {{value, time}}}});
}

Bytes BuildAlarmData(uint8_t reportNo, uint8_t kind, uint8_t channel, int32_t value, uint32_t time)
{
    Bytes d{reportNo, kind, channel};
    PutU32(d, uint32_t(value));
    PutU32(d, time);
    return d;
}

std::optional<Frame> DecodeFrame(const uint8_t* bytes, size_t n)
{
    if (bytes == nullptr || n < size_t(kMinFrameLength))
        return std::nullopt;
    Frame f;
    f.raw.assign(bytes, bytes + n);
    f.unescaped = Unescape(bytes, n);
    const Bytes& u = f.unescaped;
    const size_t m = u.size();
    // Checked again because unescaping can shorten the frame, and the fixed offsets below need the
    // full minimum.
    if (m < size_t(kMinFrameLength) || u[0] != kFrameFlag || u[m - 1] != kFrameFlag)
        return std::nullopt;
    f.version = GetU16(&u[1]);
    f.lengthField = GetU16(&u[3]);
    f.key = (uint32_t(u[5]) << 24) | (uint32_t(u[6]) << 16) | (uint32_t(u[7]) << 8) | u[8];
    f.cls = u[9];
    f.cmd = u[10];
    f.dataLengthField = GetU16(&u[11]);
    // Cut by position, whatever the two length fields say; they are stored unchecked for the
    // caller to compare.
    f.data.assign(u.begin() + 13, u.end() - 2);
    // The sum leaves out both flags and itself: for 15 bytes it covers u[1] to u[12]. A mismatch
    // still returns the frame.
    f.checksumOk = ByteSum(&u[1], int(m - 3)) == u[m - 2];
    return f;
}

bool FrameCutter::ClosesFrame() const
{
    // current_ holds the start flag and what followed it, without the new flag.
    const Bytes u = Unescape(current_.data(), current_.size());
    if (u.size() < 5)
        return true;
    // The length field leaves out 7 bytes: two flags, version, itself and the sum. With length 28,
    // a flag after 33 bytes is the sum and one after 34 ends the frame. Any other size closes too,
    // so a wrong length cannot hold the cutter.
    const size_t whole = size_t(GetU16(&u[3])) + 7;
    return u.size() + 2 != whole;  // one short: the flag is the checksum
}

void FrameCutter::Feed(const uint8_t* bytes, size_t n, std::vector<Bytes>& out)
{
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = bytes[i];
        if (!inFrame_) {
            if (b == kFrameFlag) {
                inFrame_ = true;
                current_.assign(1, b);
            }
            continue;
        }
        if (b != kFrameFlag) {
            current_.push_back(b);
            continue;
        }
        if (current_.size() == 1) {
            continue;  // two flags in a row: the second starts the frame
        }
        if (!ClosesFrame()) {
            current_.push_back(b);
            continue;
        }
        current_.push_back(b);
        out.push_back(std::move(current_));
        current_.clear();
        // The end flag is used up here; the next frame needs its own start flag, and bytes before
        // that are dropped.
        inFrame_ = false;
    }
}

std::optional<Bytes> ParseHex(std::string_view text)
{
    Bytes out;
    // The pending high digit, or -1 for none. Separators may split a pair, but an odd digit count
    // fails.
    int hi = -1;
    for (char c : text) {
        if (c == ' ' || c == ',' || c == ':' || c == '\t')
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10);
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back(uint8_t(hi * 16 + v));
            hi = -1;
        }
    }
    if (hi >= 0)
        return std::nullopt;
    return out;
}

std::string ToHex(const uint8_t* bytes, size_t n)
{
    std::string s;
    s.reserve(n * 3);
    char buf[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", bytes[i]);
        s += buf;
    }
    return s;
}

} // namespace tessaly::sim
