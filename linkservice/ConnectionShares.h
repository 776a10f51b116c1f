// ConnectionShares: how many of the queue's records each connection has waiting, and which
// connections are held for it. A connection that reaches kConnectionShare waiting records
// is held (its next receive waits); it is let go once the receive side has taken its
// records below half of that. Connections are named by their socket handle, which is never
// reused for another connection (the slot's generation moves on with every close), so a
// count outlives its connection safely: the records of a closed connection are counted off
// as they are taken, and what the holder does with a stale handle is nothing.
// Not thread safe: DataQueue keeps it under DataQueueLock.
#pragma once

#include "linkservice/Limits.h"
#include "platform/net/CompletionPort.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace quaylink {

class ConnectionShares {
public:
    // A record of `source` was queued. True when that makes it reach its share: hold its
    // receives now.
    bool Queued(platform::net::SocketHandle source);
    // A record of `source` was taken. True when that lets a held connection go: resume its
    // receives now.
    bool Taken(platform::net::SocketHandle source);
    void Clear() { shares_.clear(); }

    // For tests.
    size_t Waiting(platform::net::SocketHandle source) const;
    bool Held(platform::net::SocketHandle source) const;
    size_t Connections() const { return shares_.size(); }

private:
    struct Share {
        uint32_t waiting = 0;
        bool held = false;
    };
    // Only connections with records waiting.
    std::unordered_map<platform::net::SocketHandle, Share> shares_;
};

} // namespace quaylink
