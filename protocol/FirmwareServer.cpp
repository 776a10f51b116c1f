#include "protocol/FirmwareServer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "linkservice/FramePrimitives.h"
#include "protocol/Frame.h"
#include "protocol/Text.h"

namespace protocol {

std::map<std::string, UpgradeSession> UpgradeSessionMap;
std::map<std::string, std::unique_ptr<FirmwareFile>> FirmwareFileMap;
std::mutex UpgradeFileLock;

// ---- FirmwareFile -----------------------------------------------------------------------

std::unique_ptr<FirmwareFile> FirmwareFile::Open(const std::string& path)
{
    // Non-blocking, so that opening a FIFO does not wait for a writer; only a regular
    // file is kept.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return std::unique_ptr<FirmwareFile>(new FirmwareFile(fd));
}

FirmwareFile::~FirmwareFile() { ::close(fd_); }

bool FirmwareFile::Size(uint64_t* size)
{
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || st.st_size < 0)
        return false;
    auto ns = [](const timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; };
    seen_ = Stamp{static_cast<uint64_t>(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
    *size = seen_.size;
    return true;
}

bool FirmwareFile::Sum(uint8_t* sum)
{
    if (!summed_ || !(summedAt_ == seen_)) {
        summed_ = false;
        uint8_t chunk[65536];
        uint8_t total = 0;
        for (uint64_t at = 0; at < seen_.size;) {
            const int n = static_cast<int>(std::min<uint64_t>(sizeof chunk, seen_.size - at));
            if (!ReadAt(at, chunk, n))
                return false;
            total = static_cast<uint8_t>(total + ByteSum(chunk, n));
            at += static_cast<uint64_t>(n);
        }
        sum_ = total;
        summedAt_ = seen_;
        summed_ = true;
    }
    *sum = sum_;
    return true;
}

bool FirmwareFile::ReadAt(uint64_t offset, uint8_t* out, int n)
{
    int done = 0;
    while (done < n) {
        const ssize_t r = ::pread(fd_, out + done, static_cast<size_t>(n - done), static_cast<off_t>(offset) + done);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        done += static_cast<int>(r);
    }
    return true;
}

// ---- helpers ----------------------------------------------------------------------------

namespace {

// The largest file whose size + 1 the response can carry.
constexpr uint64_t kMaxFirmwareSize = 0xFFFFFFFEull;

void LogMain(const UpgradeIo& io, const std::string& text) { io.display.AddLog(text); }

// The main log, and the upgrade dialog's log while it is open for this device.
void LogBoth(const UpgradeIo& io, DeviceKey key, const std::string& text)
{
    io.display.AddLog(text);
    if (UpgradeDialogTakes(key))
        io.display.AppendUpgradeLog(text);
}

std::string WithId(const char* zh, const char* en, const std::string& idText)
{
    return FormatText(Pick(zh, en).c_str(), idText.c_str());
}

void SendResponse(const UpgradeResponse& r, DeviceKey key, const UpgradeIo& io)
{
    uint8_t out[kUpgradeMaxEscapedFrame];
    const int len = CCmdDataObj().BuildUpgradeResponse(out, sizeof out, &r);
    if (len > 0)
        io.send(key, static_cast<uint16_t>(len), out);
}

void SendRefusal(uint8_t status, const UpgradeRequest& request, DeviceKey key, const UpgradeIo& io)
{
    UpgradeResponse r;
    r.status = status;
    std::memcpy(r.deviceId, request.deviceId, 4);
    SendResponse(r, key, io);
}

void SendStop(const uint8_t id[4], uint8_t value, DeviceKey key, const UpgradeIo& io)
{
    uint8_t out[kUpgradeMaxEscapedFrame];
    const int len = CCmdDataObj().BuildStop(id, value, out, sizeof out);
    if (len > 0)
        io.send(key, static_cast<uint16_t>(len), out);
}

// The version name ends at its first blank (or NUL).
std::string VersionName(const UpgradeRequest& request)
{
    std::string name;
    for (int i = 0; i < kUpgradeVersionName; ++i) {
        const char c = request.versionName[i];
        if (c == 0 || c == ' ')
            break;
        name.push_back(c);
    }
    return name;
}

// The name comes from the device and becomes a file name in the working directory:
// it must be a plain, printable name.
bool UsableFileName(const std::string& name)
{
    if (name.empty())
        return false;
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':')
            return false;
    }
    return true;
}

FirmwareFile* FindOrOpenFirmware(const std::string& name)
{
    if (!UsableFileName(name))
        return nullptr;
    auto it = FirmwareFileMap.find(name);
    if (it != FirmwareFileMap.end())
        return it->second.get();
    auto file = FirmwareFile::Open(name + ".bin");
    if (!file)
        return nullptr;
    FirmwareFile* raw = file.get();
    FirmwareFileMap.emplace(name, std::move(file));
    return raw;
}

int32_t Percent(uint64_t offset, uint64_t size)
{
    return size == 0 ? 0 : static_cast<int32_t>(offset * 100u / size);
}

} // namespace

// ---- the server -------------------------------------------------------------------------

UpgradeSession* FindUpgradeSession(const std::string& idText)
{
    auto it = UpgradeSessionMap.find(idText);
    return it == UpgradeSessionMap.end() ? nullptr : &it->second;
}

void ReleaseUpgradeSession(const std::string& idText) { UpgradeSessionMap.erase(idText); }

int StartUpgrade(const UpgradeRequest* request, UpgradeSession* session, DeviceKey key, const UpgradeIo& io)
{
    FirmwareFile* file = FindOrOpenFirmware(VersionName(*request));
    const uint64_t start = request->startOffset;
    uint64_t size = 0;
    uint8_t sum = 0;
    int result = 1;
    {
        // The offset is checked against the size alone: a refused request reads no byte of
        // the file, and an accepted one reads it only when it changed since it was summed.
        std::lock_guard<std::mutex> lock(UpgradeFileLock);
        if (!file || !file->Size(&size) || size > kMaxFirmwareSize)
            result = 0;
        else if (start % kUpgradeBlockBytes != 0 || start >= size)
            result = 2;
        else if (!file->Sum(&sum))
            result = 0;
    }
    if (result != 1) {
        SendRefusal(result == 0 ? kUpgradeNoFile : kUpgradeBadOffset, *request, key, io);
        return result;
    }

    // Accepted: only now does the session take the request's values.
    session->file = file;
    session->checksum = sum;
    session->startOffset = static_cast<uint32_t>(start);
    session->fileSize = static_cast<uint32_t>(size);
    session->percent = Percent(start, size);
    session->window = static_cast<int8_t>(request->window);
    session->sentEnd = 0;
    session->resentEnd = 0;
    std::memcpy(session->deviceId, request->deviceId, 4);

    UpgradeResponse r;
    r.status = kUpgradeAccepted;
    r.blockCount = static_cast<uint16_t>((size - start + kUpgradeBlockBytes - 1) / kUpgradeBlockBytes);
    r.window = request->window;
    r.blockSize = kUpgradeBlockBytes;
    r.fileSize = static_cast<uint32_t>(size);
    std::memcpy(r.deviceId, request->deviceId, 4);
    SendResponse(r, key, io);
    return 1;
}

void ReadBlock(UpgradeSession* session, uint8_t out[kUpgradeBlockBytes], int* n)
{
    *n = 0;
    if (!session->file)
        return;
    std::lock_guard<std::mutex> lock(UpgradeFileLock);
    const uint64_t size = session->fileSize;
    const uint64_t offset = uint64_t(session->nextBlock) * kUpgradeBlockBytes + session->startOffset;
    if (offset < size)
        session->percent = Percent(offset, size);
    int64_t k = kUpgradeBlockBytes;
    if (offset + kUpgradeBlockBytes >= size) {
        k = static_cast<int64_t>(size) - static_cast<int64_t>(offset);
        session->percent = 100;
    }
    if (k < 0)
        return;
    if (k > 0 && !session->file->ReadAt(offset, out, static_cast<int>(k))) {
        *n = -1;
        return;
    }
    if (k != kUpgradeBlockBytes)
        out[k++] = session->checksum;
    *n = static_cast<int>(k);
}

namespace {

// Up to `count` blocks from session->nextBlock; how many went out. Ends at the first
// block that cannot be read or built and at the first send the link refuses: the
// device's backlog is full (it is not reading) or it has gone, and every further block
// would be refused alike.
int SendBlocks(UpgradeSession* session, int count, DeviceKey key, const UpgradeIo& io)
{
    uint8_t block[kUpgradeBlockBytes];
    uint8_t out[kUpgradeMaxEscapedFrame];
    int sent = 0;
    for (; sent < count; ++sent) {
        int n = 0;
        ReadBlock(session, block, &n);
        if (n < 0)
            break;
        const int len = CCmdDataObj().BuildDataBlock(block, n, static_cast<int>(session->nextBlock & 0xFFFFu),
                                                     session->deviceId, out, sizeof out);
        if (len <= 0 || io.send(key, static_cast<uint16_t>(len), out) == 0)
            break;
        session->sentEnd = ++session->nextBlock;
    }
    return sent;
}

// Status 1: the device holds the burst from `block`; it lacks the window after it, of
// which only the blocks that have not gone out yet are sent. The progress line, with the
// percent as it stood before the burst, is written only when a block went out: a stale
// ack (its window has gone out already) or one whose every block the link refuses logs
// nothing, so that a flood of them costs the logs nothing.
void SendWindowAfter(UpgradeSession* session, int block, const std::string& idText, DeviceKey key,
                     const UpgradeIo& io)
{
    const int64_t wanted = int64_t{block} + session->window;
    const int64_t end = wanted + session->window;
    const int64_t from = std::max<int64_t>(wanted, session->sentEnd);
    if (from >= end)
        return;
    const int percent = session->percent;
    session->nextBlock = static_cast<uint32_t>(from);
    if (SendBlocks(session, static_cast<int>(end - from), key, io) > 0)
        LogBoth(io, key, FormatText(Pick("设备%s已升级%d%%", "Device ID:%s has upgraded %d%%").c_str(),
                                    idText.c_str(), percent));
}

// Status 4: the device lost blocks from `block` on and asks for the burst from there
// again. Sent once: an ack for a block below the end of the last resent burst sends
// nothing. The blocks after the burst count as not sent, as the device lost them too.
void ResendWindowFrom(UpgradeSession* session, int block, DeviceKey key, const UpgradeIo& io)
{
    if (session->window <= 0 || static_cast<uint32_t>(block) < session->resentEnd)
        return;
    session->nextBlock = static_cast<uint32_t>(block);
    session->sentEnd = session->nextBlock;
    SendBlocks(session, session->window, key, io);
    session->resentEnd = session->nextBlock;
}

} // namespace

void SendNextBlocks(UpgradeSession* session, DeviceKey key, const UpgradeIo& io)
{
    SendBlocks(session, session->window, key, io);
}

void OnUpgradeReady(int status, UpgradeSession* session, DeviceKey key, const UpgradeIo& io)
{
    if (status == 0) {
        SendStop(session->deviceId, 3, key, io);
        return;
    }
    session->nextBlock = 0;
    session->sentEnd = 0;
    session->resentEnd = 0;
    SendNextBlocks(session, key, io);
}

bool HandleUpgradeFrame(const uint8_t* span, int len, const std::string& idText, DeviceKey key,
                        const uint8_t idBcd[4], UpgradeSession* session, const UpgradeIo& io)
{
    // One check tells which upgrade message a frame can be; all other traffic leaves here,
    // most of it at the class byte, before the whole frame is checked.
    if (UnescapedByteAt(span, len, 9) != kUpgradeClassDevice)
        return false;
    uint8_t work[kFrameWorkArea];
    if (ValidateFrame(span, len, work, kUpgradeParseRoom) < kMinFrameLength || work[9] != kUpgradeClassDevice)
        return false;
    const uint8_t command = work[10];
    const CCmdDataObj codec;

    UpgradeRequest request;
    if (command == kUpgradeCmdRequest && codec.ParseUpgradeRequest(span, len, &request) == 1) {
        if (request.window == 0) {
            SendStop(idBcd, 3, key, io);
            LogBoth(io, key, WithId("往设备%s发送数据 StopUpdate", "Send StopUpdate to Device ID:%s ", idText));
            return true;
        }
        LogBoth(io, key, WithId("***接收到来自设备%s的升级请求***\r\n", "***Received Upgrade Request From %s***\r\n",
                                idText));
        if (session) {
            StartUpgrade(&request, session, key, io);
            return true;
        }
        UpgradeSession fresh;
        std::memcpy(fresh.deviceId, request.deviceId, 4);
        if (StartUpgrade(&request, &fresh, key, io) == 0)
            LogMain(io, WithId("没找到设备%s要升级的文件!!\r\n", "Can not find the Device ID:%s 's Upgrade File!!\r\n",
                               idText));
        UpgradeSessionMap[idText] = fresh;
        return true;
    }

    const int ready = command == kUpgradeCmdReady ? codec.ParseUpgradeReady(span, len) : -1;
    if (ready != -1) {
        LogBoth(io, key, WithId("***设备%s升级Ready***", "***Device ID:%s Upgrade Ready***", idText));
        if (session)
            OnUpgradeReady(ready, session, key, io);
        return true;
    }

    int status = 0;
    int block = 0;
    if (command == kUpgradeCmdBlock && codec.ParseBlockAck(span, len, &status, &block) == 1) {
        switch (status) {
        case 1:
            if (session)
                SendWindowAfter(session, block, idText, key, io);
            break;
        case 4:
            if (session)
                ResendWindowFrom(session, block, key, io);
            break;
        case 3:
            SendStop(idBcd, 1, key, io);
            break;
        case 2:
            SendStop(idBcd, 2, key, io);
            break;
        default:
            SendStop(idBcd, 3, key, io);
            break;
        }
        return true;
    }

    if (command == kUpgradeCmdStop && codec.ParseUpgradeFinished(span, len) == 1) {
        LogBoth(io, key,
                WithId("\r\n***设备%s升级结束***\r\n", "\r\n***Device ID:%s Upgrade Finished***\r\n", idText));
        // A finished transfer keeps nothing: the next request starts a session afresh.
        ReleaseUpgradeSession(idText);
        return true;
    }
    return false;
}

void ResetFirmwareServer()
{
    UpgradeSessionMap.clear();
    FirmwareFileMap.clear();
}

} // namespace protocol
