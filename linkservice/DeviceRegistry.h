// DeviceRegistry: which device is on which connection. KeyConnectionMap (device key to
// its connection) and SocketKeyMap (socket number to the key registered on it) under
// RegistrationLock, and the DeviceList of registered devices under DeviceListLock.
//
// Lock order of the link service, from the first taken to the last:
//   0. the server's lifecycle lock (Start and Stop, one at a time)
//   1. RegistrationLock
//   2. DeviceListLock
//   3. the connection list's lock (ConnectionList)
//   4. a connection's lock (ConnectionContext::lock)
//   5. the socket layer's locks (platform/net: a listen socket's accept lock, then the
//      lock of one socket), and last the completion port's queue lock.
// DataQueueLock (DataQueue), the last-error text's lock, the pool locks and the pending
// accepts' lock are each taken alone, but for the socket layer's locks below them.
//
// What is checked, and how:
//  - `make check-threads` (clang's thread-safety analysis as errors) proves, function by
//    function, that every field marked GUARDED_BY is touched only with its lock held and
//    that a REQUIRES function is called only with its lock held; and, with the
//    ACQUIRED_BEFORE / ACQUIRED_AFTER declarations, that two of these locks taken within
//    one function are taken in this order. It sees no order broken through a call (a lock
//    held by a caller while a callee takes another), and it checks nothing in
//    constructors and destructors, nor fields it cannot name a lock for: the element
//    links of LockedList (guarded by whichever list holds the element) and a connection's
//    registration fields (guarded by this registry's lock); each such field says so.
//  - The lock ranks (linkservice/LockOrder.h; platform/sys/Mutex.h) check the order at
//    run time, across calls: every lock above has a rank in this order, and in builds
//    with TESSALY_LOCK_RANKS (all but Release, so every test and sanitizer run) a thread
//    that takes a lock whose rank is not above every ranked lock it holds stops the
//    program, naming both. The ranks see only the orders that the runs take.
#pragma once

#include "linkservice/ConnectionContext.h"
#include "linkservice/ConnectionList.h"
#include "linkservice/DeviceList.h"
#include "linkservice/LockOrder.h"
#include "linkservice/Quaylink.h"
#include "platform/sys/Mutex.h"

#include <cstdint>
#include <unordered_map>

namespace quaylink {

class DeviceRegistry {
public:
    // Connections are closed through `connections` (re-registration, close by key).
    explicit DeviceRegistry(ConnectionList& connections) : connections_(connections) {}
    DeviceRegistry(const DeviceRegistry&) = delete;
    DeviceRegistry& operator=(const DeviceRegistry&) = delete;

    // Registers entry's device on connection c: a connection that holds its key already
    // is closed; the device moves to the end of the list. On a worker.
    void Register(ConnectionContext* c, const ModemEntry& entry) EXCLUDES(registrationLock_, deviceListLock_);
    // The key registered on c's socket; false when c holds no registration. On a worker.
    bool KeyOf(ConnectionContext* c, uint32_t& key) EXCLUDES(registrationLock_);
    // Sets the device's refresh time. On a worker.
    void Touch(uint32_t key, uint32_t now) EXCLUDES(deviceListLock_);
    // Drops c's registration, unless a newer connection of the same device holds it by
    // now. On a worker or a caller's thread.
    void ForgetConnection(ConnectionContext* c) EXCLUDES(registrationLock_, deviceListLock_);
    // Closes the device's connection and unlists it; an unknown key changes nothing.
    // Thread safe.
    void CloseConnectionByDeviceID(uint32_t key) EXCLUDES(registrationLock_, deviceListLock_);
    // The socket of the device's connection (invalid once it closed); false when the key
    // is not registered. Thread safe.
    bool SocketOf(uint32_t key, SocketHandle& socket) EXCLUDES(registrationLock_);
    // Thread safe.
    int GetModemCount() EXCLUDES(deviceListLock_);
    // Copies the device at `index`; 0 when index (taken as unsigned) is not below the
    // count. Thread safe.
    int GetModemByPosition(int index, ModemInfo* out) EXCLUDES(deviceListLock_);
    // Forgets every registration. Thread safe.
    void Clear() EXCLUDES(registrationLock_, deviceListLock_);

private:
    friend class CIOCPServer;   // names the locks in its own lock order

    // The registration fields of a connection, under RegistrationLock only.
    bool& Registered(ConnectionContext* c) REQUIRES(registrationLock_) { return c->registered; }
    uint32_t& RegisteredKey(ConnectionContext* c) REQUIRES(registrationLock_) { return c->registeredKey; }

    ConnectionList& connections_;
    platform::Mutex registrationLock_ ACQUIRED_BEFORE(deviceListLock_){lockorder::kRegistration};   // RegistrationLock
    std::unordered_map<uint32_t, ConnectionContext*> keyConnectionMap_ GUARDED_BY(registrationLock_);
    std::unordered_map<uint32_t, uint32_t> socketKeyMap_ GUARDED_BY(registrationLock_);
    platform::Mutex deviceListLock_ ACQUIRED_BEFORE(LockedList<ConnectionContext>::lock){lockorder::kDeviceList};   // DeviceListLock
    DeviceList deviceList_ GUARDED_BY(deviceListLock_);
};

} // namespace quaylink
