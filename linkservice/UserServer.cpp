#include "linkservice/UserServer.h"

#include "linkservice/FirstRead.h"

#include <cstdlib>
#include <cstring>

namespace quaylink {

void CQueue::Clear()
{
    platform::MutexLock g(lock_);
    for (_PACKET* p : packets_)
        delete p;
    packets_.clear();
}

CUserServer::~CUserServer()
{
    // Stop precedes the clean-up because completions handed over by workers reach this class's
    // hooks, which use its members.
    Stop();
    receivedPackets_.Clear();
    sendPackets_.Clear();
    platform::MutexLock g(blockPoolLock_);
    for (void* b : freeBlocks_)
        ::operator delete(b);
    freeBlocks_.clear();
}

void CUserServer::QueueRead(ConnectionContext* c, uint32_t key, const uint8_t* bytes, int n)
{
    if (n > kMaxRecordBytes)
        return;
    dataQueue_.Append(c->socketHandle, key, Now(), bytes, n);
}

void CUserServer::OnDeviceConnected(ConnectionContext* c, IoBuffer* read)
{
    const FirstRead first = ClassifyFirstRead(read->data, read->length);
    if (first.kind == FirstReadKind::Refused) {
        CloseConnection(c);
        return;
    }
    ModemEntry entry{};
    entry.socket = c->socketNumber;
    entry.info.deviceKey = first.deviceKey;
    std::memcpy(entry.info.name, first.name, sizeof entry.info.name);
    entry.info.reserved = 0;
    entry.info.loginTime = entry.info.refreshTime = Now();

    // The reply goes out before the tables change; its completion is not awaited. A reply
    // that cannot be posted closes the connection before the device is registered: the
    // device registers again.
    if (first.kind == FirstReadKind::Registration && !SendBytes(c, first.reply, first.replyLength)) {
        CloseConnection(c);
        return;
    }

    registry_.Register(c, entry);
    QueueRead(c, first.deviceKey, read->data, read->length);
}

void CUserServer::OnFrameReceived(ConnectionContext* c, IoBuffer* read)
{
    uint32_t key;
    const uint32_t now = Now();
    if (!registry_.KeyOf(c, key))
        return;
    registry_.Touch(key, now);
    if (IsBareHeartbeat(read->data, read->length))
        return;
    QueueRead(c, key, read->data, read->length);
}

void CUserServer::OnDeviceClosed(ConnectionContext* c, IoBuffer*)
{
    registry_.ForgetConnection(c);
}

void CUserServer::OnDeviceError(ConnectionContext* c, IoBuffer*, int)
{
    registry_.ForgetConnection(c);
}

void CUserServer::OnSendDone(ConnectionContext*, IoBuffer*) {}

bool CUserServer::SplitStream(ConnectionContext* c, IoBuffer* read)
{
    const uint32_t n = read->length > 0 ? uint32_t(read->length) : 0;
    if (!c->stream) {
        c->stream = static_cast<uint8_t*>(std::malloc(kIoBufferSize));
        if (!c->stream)
            return false;
        c->streamReadPos = c->streamWritePos = 0;
    }
    // When the new bytes would overrun the end, the unread ones move to the front; if both still
    // do not fit, everything buffered is discarded.
    if (c->streamWritePos + n > kIoBufferSize) {
        const uint32_t unread = c->streamWritePos - c->streamReadPos;
        std::memmove(c->stream, c->stream + c->streamReadPos, unread);
        c->streamReadPos = 0;
        c->streamWritePos = unread;
        if (unread + n > kIoBufferSize) {
            c->streamReadPos = c->streamWritePos = 0;
            return false;
        }
    }
    std::memcpy(c->stream + c->streamWritePos, read->data, n);
    c->streamWritePos += n;
    uint32_t pos = c->streamReadPos;
    while (pos < c->streamWritePos) {
        const uint32_t left = c->streamWritePos - pos;
        if (left < 4)
            return true;
        // The length is low byte first and excludes the three header bytes: 80 05 00 gives len 5,
        // so the frame takes 8 bytes.
        const uint32_t len = c->stream[pos + 1] | (uint32_t(c->stream[pos + 2]) << 8);
        if (c->stream[pos] != 0x80 || len < 3 || len > kIoBufferSize) {
            c->streamReadPos = c->streamWritePos = 0;
            return false;
        }
        if (left < len + 3)
            return true;
        pos += len + 3;
    }
    return true;
}

int CUserServer::GetNextData(DataRecord* out, int)
{
    return dataQueue_.GetNextData(out);
}

} // namespace quaylink
