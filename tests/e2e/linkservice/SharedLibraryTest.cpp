// build/lib/libQuaylink.so as the program loads it: the eight exports and nothing else.
#include "LinkTestUtil.h"
#include "tests/sim/DeviceSim.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <dlfcn.h>
#include <netinet/in.h>
#include <set>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// The names stand as the dynamic symbol table spells them, so an export with C++ linkage would
// show up mangled and fail the comparison.
const char* const kExports[] = {"QdStartService",      "QdStopService",   "QdGetNextData",
                                "QdSendData",          "QdGetModemCount", "QdGetModemByPosition",
                                "QdCloseConnectionByDeviceID", "QdGetLastError"};

TEST(SharedLibrary, ExportsExactlyTheEightFunctions)
{
    const std::string cmd = std::string("nm -D --defined-only ") + QUAYLINK_SO_PATH;
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::set<std::string> names;
    char line[512];
    while (fgets(line, sizeof line, p)) {
        char addr[64], type[8], name[400];
        if (sscanf(line, "%63s %7s %399s", addr, type, name) == 3)
            names.insert(name);
    }
    // pclose gives the command's exit status, so a failing nm ends the test here instead of
    // passing for a library without exports.
    ASSERT_EQ(pclose(p), 0);
    EXPECT_EQ(names, std::set<std::string>(std::begin(kExports), std::end(kExports)));
}

TEST(SharedLibrary, ServesADeviceWhenLoaded)
{
    // RTLD_NOW resolves the library's function references at load, so a missing one fails here and
    // not at a later call.
    void* lib = dlopen(QUAYLINK_SO_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto start = reinterpret_cast<int (*)(uint32_t)>(dlsym(lib, "QdStartService"));
    auto stop = reinterpret_cast<void (*)()>(dlsym(lib, "QdStopService"));
    auto count = reinterpret_cast<int (*)()>(dlsym(lib, "QdGetModemCount"));
    auto next = reinterpret_cast<int (*)(DataRecord*, int)>(dlsym(lib, "QdGetNextData"));
    auto sendData = reinterpret_cast<int (*)(uint32_t, uint16_t, const uint8_t*)>(dlsym(lib, "QdSendData"));
    ASSERT_TRUE(start && stop && count && next && sendData);

    uint16_t port = 0;
    // Another process can take the port between the probe and start, so a failed try puts port
    // back to 0 and probes again.
    for (int attempt = 0; attempt < 5 && port == 0; ++attempt) {
        port = linktest::FreePort();
        if (start(port) != 1)
            port = 0;
    }
    ASSERT_NE(port, 0);
    {
        tessaly::sim::DeviceSim dev(0x12345678);
        ASSERT_TRUE(dev.Connect(port));
        ASSERT_TRUE(dev.Register());
        // Both waits below share this deadline of 5 s. next() is called before the clock is looked
        // at, so it gets at least one try even if the listing used up the time.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (count() != 1 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(count(), 1);
        // The registration is queued just after the device is listed.
        DataRecord r{};
        int got = 0;
        while ((got = next(&r, 0)) != 1 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(got, 1);
        EXPECT_EQ(r.deviceKey, 0x12345678u);
        const uint8_t ping[3] = {0x7E, 0x00, 0x7E};
        EXPECT_EQ(sendData(0x12345678, 3, ping), 1);
        // The device is still connected here, so the close it waits for has to come from the
        // service.
        stop();
        EXPECT_TRUE(dev.WaitPeerClosed(3000));
    }
    EXPECT_EQ(count(), 0);
    // dlclose may unmap the code behind the fetched pointers, so the last count() comes before it.
    dlclose(lib);
}

} // namespace
