/*
 * Routes each service call either to the TCP library's functions or to a table of UDP function
 * pointers filled at run time. TcpModeFlag is read afresh on every call, so a start, its receives
 * and its stop reach the same library only while the flag stays unchanged. UDP mode needs a
 * successful bind first; until then its calls report failure or zero. Records of both kinds come
 * out through one ReceivedRecord.
 */
#include "protocol/Transport.h"

#include <algorithm>
#include <cstring>

#include "platform/sys/Library.h"
#include "platform/sys/MessageBox.h"

namespace protocol {

std::atomic<uint8_t> TcpModeFlag{1};
std::atomic<int> ListenPort{0};
std::atomic<int> OfflineSeconds{0};
std::atomic<int> ServiceRunning{0};

UdpServiceApiTable UdpServiceApi;

namespace {

bool UseTcp() { return TcpModeFlag.load() != 0; }

#if defined(TESSALY_NO_QUAYLINK)
// Without the TCP library a start reports failure, and the other calls answer as if there were no
// devices and no data.
int TcpStart(uint32_t) { return 0; }
void TcpStop() {}
int TcpNext(DataRecord*) { return 0; }
int TcpSend(uint32_t, uint16_t, const uint8_t*) { return 0; }
int TcpCount() { return 0; }
int TcpByPosition(int, ModemInfo*) { return 0; }
void TcpClose(uint32_t) {}
#else
int TcpStart(uint32_t port) { return QdStartService(port); }
void TcpStop() { QdStopService(); }
int TcpNext(DataRecord* out) { return QdGetNextData(out, 0); }
int TcpSend(uint32_t key, uint16_t len, const uint8_t* bytes) { return QdSendData(key, len, bytes); }
int TcpCount() { return QdGetModemCount(); }
int TcpByPosition(int index, ModemInfo* out) { return QdGetModemByPosition(index, out); }
void TcpClose(uint32_t key) { QdCloseConnectionByDeviceID(key); }
#endif

template <typename Fn>
Fn Lookup(void* handle, const char* name)
{
    // The cast checks nothing: Fn must match the signature the library really exports under that
    // name.
    return reinterpret_cast<Fn>(platform::FindFunction(handle, name));
}

} // namespace

bool BindUdpLibraryAt(const std::string& absolutePath, void* owner)
{
    // Emptied before loading, so a failed load leaves no pointers from an earlier bind.
    UdpServiceApi = UdpServiceApiTable{};
    void* handle = platform::LoadLibraryAt(absolutePath);
    if (!handle) {
        platform::ShowMessageBox(std::string(kUdpLibraryName) + "  Lost!", "Error", platform::MbOk, owner);
        return false;
    }
    UdpServiceApiTable api;
    api.start = Lookup<UdpStartServiceFn>(handle, kUdpStartName);
    api.stop = Lookup<UdpStopServiceFn>(handle, kUdpStopName);
    api.getNextData = Lookup<UdpGetNextDataFn>(handle, kUdpNextDataName);
    api.sendData = Lookup<UdpSendDataFn>(handle, kUdpSendName);
    api.getModemCount = Lookup<UdpGetModemCountFn>(handle, kUdpCountName);
    api.getModemByPosition = Lookup<UdpGetModemByPositionFn>(handle, kUdpByPositionName);
    api.getLastError = Lookup<UdpGetLastErrorFn>(handle, kUdpLastErrorName);
    UdpServiceApi = api;
    // True means only that the library loaded; the wrappers below test each pointer before calling
    // it.
    return true;
}

bool BindUdpLibrary(void* owner)
{
    return BindUdpLibraryAt(platform::ProgramDirectory() + "/" + kUdpLibraryFile, owner);
}

void UnbindUdpLibrary() { UdpServiceApi = UdpServiceApiTable{}; }

int SendToDevice(uint32_t deviceKey, uint16_t length, const uint8_t bytes[])
{
    if (!bytes && length > 0)
        return 0;
    if (UseTcp())
        return TcpSend(deviceKey, length, bytes);
    return UdpServiceApi.sendData ? UdpServiceApi.sendData(deviceKey, length, bytes) : 0;
}

bool ServiceStart(int port)
{
    // Keeps the low 16 bits, so 70000 would become 4464; ServiceControl::OnStartService refuses
    // such ports beforehand.
    const auto port16 = static_cast<uint16_t>(static_cast<unsigned>(port) & 0xFFFFu);
    if (UseTcp())
        return TcpStart(port16) != 0;
    return UdpServiceApi.start && UdpServiceApi.start(port16) != 0;
}

bool ServiceStop()
{
    if (UseTcp()) {
        TcpStop();
        // The TCP stop returns no result, so it counts as done; an unbound UDP stop counts as
        // refused.
        return true;
    }
    return UdpServiceApi.stop && UdpServiceApi.stop() != 0;
}

bool ServiceGetNextData(ReceivedRecord& out)
{
    out.key_ = 0;
    out.length_ = 0;
    if (UseTcp()) {
        if (!TcpNext(&out.tcp_))
            return false;
        out.key_ = out.tcp_.deviceKey;
        // A longer length is cut to 4096, which also bounds the index of the zero written next.
        out.length_ = std::min<int>(out.tcp_.length, 4096);
        out.tcp_.data[out.length_] = 0;
        // Points into out itself, so the bytes last only until out is refilled or destroyed.
        out.bytes_ = out.tcp_.data;
        return true;
    }
    if (!UdpServiceApi.getNextData || !UdpServiceApi.getNextData(&out.udp_, 0))
        return false;
    out.key_ = out.udp_.deviceKey;
    out.length_ = std::min<int>(out.udp_.length, kUdpMaxData);
    out.udp_.data[out.length_] = 0;
    out.bytes_ = out.udp_.data;
    return true;
}

int ServiceModemCount()
{
    if (UseTcp())
        return std::max(0, TcpCount());
    return UdpServiceApi.getModemCount ? std::max(0, UdpServiceApi.getModemCount()) : 0;
}

bool TcpModemByPosition(int index, ModemInfo& out)
{
    std::memset(&out, 0, sizeof out);
    return TcpByPosition(index, &out) != 0;
}

bool UdpModemByPosition(int index, UdpModemInfo& out)
{
    std::memset(&out, 0, sizeof out);
    if (!UdpServiceApi.getModemByPosition)
        return false;
    const bool ok = UdpServiceApi.getModemByPosition(index, &out) != 0;
    // Ends the text after at most 11 characters, even when the lookup failed.
    out.sim[11] = 0;
    return ok;
}

void ServiceCloseConnection(uint32_t deviceKey)
{
    // In UDP mode this does nothing.
    if (UseTcp())
        TcpClose(deviceKey);
}

} // namespace protocol
