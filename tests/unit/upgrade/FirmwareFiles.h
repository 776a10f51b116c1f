// Firmware files for the upgrade tests: a fresh working directory per test (the server
// reads "<version>.bin" from the working directory) and images with flag and escape
// bytes among their bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace upgradetest {

using Bytes = std::vector<uint8_t>;

// Makes a temporary directory the working directory for its lifetime.
class WorkDir {
public:
    WorkDir()
    {
        char dirTemplate[] = "/tmp/tessaly-upgrade-XXXXXX";
        if (!mkdtemp(dirTemplate)) {
            ADD_FAILURE() << "no temporary directory";
            return;
        }
        dir_ = dirTemplate;
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
    }
    ~WorkDir()
    {
        if (dir_.empty())
            return;
        std::filesystem::current_path(old_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

private:
    std::filesystem::path dir_;
    std::filesystem::path old_;
};

inline void WriteFile(const std::string& name, const Bytes& bytes)
{
    std::ofstream f(name, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// `size` pseudo-random bytes of `seed`, with 0x7E and 0x7D at every 97th byte from 5.
inline Bytes Image(size_t size, uint32_t seed = 1)
{
    Bytes b(size);
    uint32_t x = seed;
    for (auto& v : b) {
        x = x * 1664525u + 1013904223u;
        v = static_cast<uint8_t>(x >> 24);
    }
    for (size_t i = 5; i < size; i += 97)
        b[i] = (i & 1) ? 0x7E : 0x7D;
    return b;
}

inline uint8_t Sum(const Bytes& b)
{
    uint8_t s = 0;
    for (uint8_t x : b)
        s = uint8_t(s + x);
    return s;
}

// Bytes this process has read with read(2) and its kin so far ("rchar" of /proc/self/io):
// what the firmware server read from its files, beside the few reads of the test itself.
// -1 when the system does not tell.
inline long long BytesReadSoFar()
{
    std::ifstream io("/proc/self/io");
    std::string field;
    long long value = 0;
    while (io >> field >> value)
        if (field == "rchar:")
            return value;
    return -1;
}

inline Bytes Slice(const Bytes& b, size_t from, size_t n) { return Bytes(b.begin() + from, b.begin() + from + n); }

} // namespace upgradetest
