#include "linkservice/UserServer.h"

#include "linkservice/FirstRead.h"

#include <cstdlib>
#include <cstring>

namespace quaylink {

void CQueue::Clear()
{
    std::lock_guard<std::mutex> g(lock_);
    for (_PACKET* p : packets_)
        delete p;
    packets_.clear();
}

CUserServer::~CUserServer()
{
    Stop();
    receivedPackets_.Clear();
    sendPackets_.Clear();
    std::lock_guard<std::mutex> g(blockPoolLock_);
    for (void* b : freeBlocks_)
        ::operator delete(b);
    freeBlocks_.clear();
}

void CUserServer::QueueRead(uint32_t key, const uint8_t* bytes, int n)
{
    if (n > kMaxRecordBytes)
        return;
    const uint32_t now = Now();
    std::lock_guard<std::mutex> q(dataQueueLock_);
    if (dataQueue_.Size() <= kQueueCap)
        dataQueue_.Push(key, now, bytes, n);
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

    // The reply goes out before the tables change; its completion is not awaited.
    if (first.kind == FirstReadKind::Registration)
        SendBytes(c, first.reply, first.replyLength);

    {
        std::lock_guard<std::mutex> r(registrationLock_);
        auto old = keyConnectionMap_.find(first.deviceKey);
        if (old != keyConnectionMap_.end()) {
            if (old->second.connection != c) {
                old->second.connection->registered = false;
                CloseConnection(old->second.connection);
            }
            keyConnectionMap_.erase(old);
        }
        socketKeyMap_.erase(c->socketNumber);
        {
            std::lock_guard<std::mutex> d(deviceListLock_);
            deviceList_.Remove(first.deviceKey);
            deviceList_.Append(entry);
        }
        keyConnectionMap_[first.deviceKey] = Registration{c};
        socketKeyMap_[c->socketNumber] = first.deviceKey;
        c->registered = true;
        c->registeredKey = first.deviceKey;
    }
    QueueRead(first.deviceKey, read->data, read->length);
}

void CUserServer::OnFrameReceived(ConnectionContext* c, IoBuffer* read)
{
    uint32_t key;
    const uint32_t now = Now();
    {
        std::lock_guard<std::mutex> r(registrationLock_);
        // A connection that is not (or no longer) registered delivers nothing.
        if (!c->registered)
            return;
        auto it = socketKeyMap_.find(c->socketNumber);
        if (it == socketKeyMap_.end())
            return;
        key = it->second;
    }
    {
        std::lock_guard<std::mutex> d(deviceListLock_);
        deviceList_.Touch(key, now);
    }
    if (IsBareHeartbeat(read->data, read->length))
        return;
    QueueRead(key, read->data, read->length);
}

void CUserServer::OnDeviceClosed(ConnectionContext* c, IoBuffer*)
{
    ForgetConnection(c);
}

void CUserServer::OnDeviceError(ConnectionContext* c, IoBuffer*, int)
{
    ForgetConnection(c);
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
    if (out == nullptr)
        return 0;
    {
        std::lock_guard<std::mutex> q(dataQueueLock_);
        if (!dataQueue_.Pop(*out))
            return 0;
    }
    RecordQueue::ClearTail(*out);
    return 1;
}

} // namespace quaylink
