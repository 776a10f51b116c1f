// Helper of the frame fuzzers: turns half of the inputs into well-formed frames, so the
// accepting paths are reached as often as the refusing ones.
#pragma once

#include "linkservice/FramePrimitives.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// When `wellFormed`, the bytes get flags at both ends and a correct sum, then are
// escaped; otherwise they are taken as they are.
inline std::vector<uint8_t> FuzzInput(const uint8_t* data, size_t size, bool wellFormed)
{
    std::vector<uint8_t> in(data, data + size);
    if (!wellFormed || in.size() < size_t(kMinFrameLength))
        return in;
    in.front() = kFrameFlag;
    AppendChecksum(in.data(), int(in.size() - 2));
    std::vector<uint8_t> esc(in.size() * 2);
    esc.resize(size_t(EscapeFrame(esc.data(), in.data(), int(in.size()), int(esc.size()))));
    return esc;
}
