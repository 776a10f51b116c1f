// The link service's lock order, checked where it is broken through a call: a thread that
// takes a lock ranked at or below one it holds stops, naming both locks.
#include "linkservice/ConnectionContext.h"
#include "linkservice/ConnectionList.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using quaylink::ConnectionContext;
using quaylink::ConnectionList;

TEST(LockOrder, AnOrderBrokenThroughACallAbortsNamingBothLocks)
{
#if !TESSALY_LOCK_RANKS
    GTEST_SKIP() << "lock ranks are not checked in this build type";
#endif
    ConnectionList connections;
    ConnectionContext c;
    c.Clear();
    connections.AddConnection(&c);
    const struct {
        const char* what;
        std::function<void()> call;
        const char* message;
    } cases[] = {
        // The connection list's lock ranks above a connection's: a connection's lock held
        // across the list's removal breaks the order inside CloseConnection.
        {"connection lock across the list's removal",
         [&] {
             platform::MutexLock held(c.lock);
             connections.CloseConnection(&c);
         },
         "taking the connection list's lock \\(rank 40\\) while holding a connection's lock \\(rank 50\\)"},
        // Taking a held lock again stops before it would hang.
        {"a connection's lock taken again",
         [&] {
             platform::MutexLock held(c.lock);
             c.CloseSocket();
         },
         "taking a connection's lock \\(rank 50\\) while holding a connection's lock \\(rank 50\\), the same lock"},
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_DEATH(k.call(), k.message);
    }
    // In order, the same calls pass.
    connections.CloseConnection(&c);
}

} // namespace
