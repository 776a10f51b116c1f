// The open connections, so that a stop can close every one. Every function is thread safe.
#pragma once

#include "linkservice/ConnectionContext.h"
#include "linkservice/LockedList.h"
#include "linkservice/LockOrder.h"

namespace quaylink {

class ConnectionList {
public:
    // Lists a new connection. 1.
    int AddConnection(ConnectionContext* c);
    // Unlinks the connection, closes its socket (if still open) and marks it closing: it
    // gets no further hook. Null and a connection closed before are harmless.
    void CloseConnection(ConnectionContext* c);
    // Closes every listed connection, each under its own lock, and empties the list.
    void CloseAllConnections();

private:
    LockedList<ConnectionContext> connections_{lockorder::kConnectionList};
};

} // namespace quaylink
