/*
 * Ties device keys to connections in both directions and keeps the device list in step. Register
 * sets the maps, the list entry and the connection's own flag in one hold of RegistrationLock;
 * KeyOf and ForgetConnection test that flag first, so a connection that was replaced or closed by
 * key no longer affects the device. Where both locks are needed, RegistrationLock is taken before
 * DeviceListLock.
 */
#include "linkservice/DeviceRegistry.h"

namespace quaylink {

using platform::MutexLock;

void DeviceRegistry::Register(ConnectionContext* c, const ModemEntry& entry)
{
    const uint32_t key = entry.info.deviceKey;
    MutexLock r(registrationLock_);
    auto old = keyConnectionMap_.find(key);
    if (old != keyConnectionMap_.end()) {
        // The same connection may register its key again; then it stays open and only the entries
        // are renewed.
        if (old->second != c) {
            // Closed under the lock: once unlisted here, the record may go back to the
            // pool at any moment.
            Registered(old->second) = false;
            connections_.CloseConnection(old->second);
        }
        keyConnectionMap_.erase(old);
    }
    // Left over from an earlier connection that had the same socket number.
    socketKeyMap_.erase(c->socketNumber);
    {
        MutexLock d(deviceListLock_);
        deviceList_.Remove(key);
        deviceList_.Append(entry);
    }
    keyConnectionMap_[key] = c;
    socketKeyMap_[c->socketNumber] = key;
    Registered(c) = true;
    RegisteredKey(c) = key;
}

bool DeviceRegistry::KeyOf(ConnectionContext* c, uint32_t& key)
{
    MutexLock r(registrationLock_);
    // A connection that is not (or no longer) registered delivers nothing.
    if (!Registered(c))
        return false;
    // Can miss although the flag is set: Clear empties the maps without touching the connections'
    // flags.
    auto it = socketKeyMap_.find(c->socketNumber);
    if (it == socketKeyMap_.end())
        return false;
    key = it->second;
    return true;
}

void DeviceRegistry::Touch(uint32_t key, uint32_t now)
{
    MutexLock d(deviceListLock_);
    deviceList_.Touch(key, now);
}

void DeviceRegistry::ForgetConnection(ConnectionContext* c)
{
    MutexLock r(registrationLock_);
    if (!Registered(c))
        return;
    Registered(c) = false;
    const uint32_t key = RegisteredKey(c);
    auto it = keyConnectionMap_.find(key);
    if (it != keyConnectionMap_.end() && it->second == c) {
        keyConnectionMap_.erase(it);
        MutexLock d(deviceListLock_);
        deviceList_.Remove(key);
    }
    // Socket numbers are reused, so the entry goes only if it still names this key.
    auto sk = socketKeyMap_.find(c->socketNumber);
    if (sk != socketKeyMap_.end() && sk->second == key)
        socketKeyMap_.erase(sk);
}

// The socketKeyMap_ entry stays behind: KeyOf stops at the cleared flag, and Register erases the
// entry when the socket number comes up again.
void DeviceRegistry::CloseConnectionByDeviceID(uint32_t key)
{
    MutexLock r(registrationLock_);
    MutexLock d(deviceListLock_);
    auto it = keyConnectionMap_.find(key);
    if (it == keyConnectionMap_.end())
        return;
    ConnectionContext* c = it->second;
    connections_.CloseConnection(c);
    Registered(c) = false;
    deviceList_.Remove(key);
    keyConnectionMap_.erase(it);
}

bool DeviceRegistry::SocketOf(uint32_t key, SocketHandle& socket)
{
    // Under the lock the connection cannot be closed and released in between.
    MutexLock r(registrationLock_);
    auto it = keyConnectionMap_.find(key);
    if (it == keyConnectionMap_.end())
        return false;
    socket = it->second->Socket();
    return true;
}

int DeviceRegistry::GetModemCount()
{
    MutexLock d(deviceListLock_);
    return int(deviceList_.Count());
}

int DeviceRegistry::GetModemByPosition(int index, ModemInfo* out)
{
    MutexLock d(deviceListLock_);
    ModemEntry e;
    // A negative index turns into a large position: -1 becomes 4294967295, which At refuses as out
    // of range.
    if (out == nullptr || !deviceList_.At(size_t(uint32_t(index)), e))
        return 0;
    *out = e.info;
    return 1;
}

void DeviceRegistry::Clear()
{
    MutexLock r(registrationLock_);
    keyConnectionMap_.clear();
    socketKeyMap_.clear();
    MutexLock d(deviceListLock_);
    deviceList_.Clear();
}

} // namespace quaylink
