#include "linkservice/ConnectionList.h"

namespace quaylink {

int ConnectionList::AddConnection(ConnectionContext* c)
{
    connections_.Push(c);
    return 1;
}

void ConnectionList::CloseConnection(ConnectionContext* c)
{
    if (!c)
        return;
    connections_.Remove(c);
    c->CloseSocket();
}

void ConnectionList::CloseAllConnections()
{
    // Under the list's lock: once its socket is closed a worker may return the record at
    // any moment, so nothing may walk to it after that.
    connections_.Drain([](ConnectionContext* c) { c->CloseSocket(); });
}

} // namespace quaylink
