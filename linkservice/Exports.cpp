// The eight exported functions, each on the library's one server object.
#include "linkservice/Quaylink.h"
#include "linkservice/QuaylinkApp.h"
#include "linkservice/TestServer.h"

namespace quaylink {

namespace {
[[maybe_unused]] CQuaylinkApp theApp;
constexpr int kMaxConnections = 50000;
constexpr int kMaxFreeBuffers = 200;
constexpr int kMaxFreeContexts = 100;
constexpr int kInitialReads = 4;
} // namespace

// The function-local static is built at the first call, one time even when several threads call at
// once, so a caller that runs while the library loads gets a finished object whatever the order of
// static initialisers.
CTestServer& TheServer()
{
    static CTestServer server;
    return server;
}

// Built when the library is loaded, as the exports expect.
static CTestServer& gServerAtLoad = TheServer();

} // namespace quaylink

using quaylink::TheServer;

extern "C" {

// Only the low 16 bits of the port count: 73616 (65536 + 8080) starts on 8080.
QUAYLINK_API int QdStartService(uint32_t port)
{
    return TheServer().Start(uint16_t(port & 0xFFFF), quaylink::kMaxConnections, quaylink::kMaxFreeBuffers,
                             quaylink::kMaxFreeContexts, quaylink::kInitialReads);
}

// The server object itself lives on, so a later QdStartService reaches the same one.
QUAYLINK_API void QdStopService()
{
    TheServer().Stop();
}

QUAYLINK_API int QdGetNextData(DataRecord* out, int ignored)
{
    return TheServer().GetNextData(out, ignored);
}

// The length has 16 bits, so one call offers at most 65535 bytes.
QUAYLINK_API int QdSendData(uint32_t deviceKey, uint16_t length, const uint8_t* bytes)
{
    return TheServer().SendData(deviceKey, length, bytes);
}

QUAYLINK_API int QdGetModemCount()
{
    return TheServer().GetModemCount();
}

QUAYLINK_API int QdGetModemByPosition(int index, ModemInfo* out)
{
    return TheServer().GetModemByPosition(index, out);
}

QUAYLINK_API void QdCloseConnectionByDeviceID(uint32_t deviceKey)
{
    TheServer().CloseConnectionByDeviceID(deviceKey);
}

QUAYLINK_API void QdGetLastError(char* buf, int size)
{
    TheServer().GetLastError(buf, size);
}

} // extern "C"
