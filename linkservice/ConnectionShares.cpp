/*
 * Keeps a waiting count and a held flag per source, with a gap between the hold and resume levels
 * so a connection does not flip on every record.
 */
#include "linkservice/ConnectionShares.h"

namespace quaylink {

bool ConnectionShares::Queued(platform::net::SocketHandle source)
{
    Share& s = shares_[source];
    ++s.waiting;
    if (s.held || s.waiting < kConnectionShare)
        return false;
    s.held = true;
    return true;
}

bool ConnectionShares::Taken(platform::net::SocketHandle source)
{
    auto it = shares_.find(source);
    if (it == shares_.end())
        return false;
    Share& s = it->second;
    if (s.waiting > 0)
        --s.waiting;
    bool resume = false;
    // With a share of 100, say, the 100th waiting record holds the connection and the take that
    // leaves 49 resumes it.
    if (s.held && s.waiting < kConnectionShare / 2) {
        s.held = false;
        resume = true;
    }
    // Done last, since s refers into the erased entry.
    if (s.waiting == 0)
        shares_.erase(it);
    return resume;
}

size_t ConnectionShares::Waiting(platform::net::SocketHandle source) const
{
    auto it = shares_.find(source);
    return it == shares_.end() ? 0 : it->second.waiting;
}

bool ConnectionShares::Held(platform::net::SocketHandle source) const
{
    auto it = shares_.find(source);
    return it != shares_.end() && it->second.held;
}

} // namespace quaylink
