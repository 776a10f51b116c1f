#include "platform/net/NetEvent.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform::net {

NetEvent::NetEvent() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

NetEvent::~NetEvent()
{
    if (fd_ >= 0)
        close(fd_);
}

void NetEvent::Set()
{
    // An eventfd's count cannot reach its limit here, so the write always counts.
    const uint64_t one = 1;
    ssize_t r = write(fd_, &one, sizeof one);
    (void)r;
}

void NetEvent::Reset()
{
    // A read of an unsignalled event finds nothing to clear.
    uint64_t v;
    ssize_t r = read(fd_, &v, sizeof v);
    (void)r;
}

int WaitForEvents(NetEvent* const* events, int count, int timeoutMs)
{
    if (count <= 0 || count > 8)
        return kWaitFailed;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    pollfd fds[8];
    for (int i = 0; i < count; ++i) {
        if (events[i] == nullptr || !events[i]->Valid())
            return kWaitFailed;
        fds[i] = {events[i]->Fd(), POLLIN, 0};
    }
    for (;;) {
        int wait = -1;
        if (timeoutMs >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            wait = left > 0 ? int(left) : 0;
        }
        int r = poll(fds, count, wait);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return kWaitFailed;
        }
        if (r == 0)
            return kWaitTimeout;
        for (int i = 0; i < count; ++i) {
            if (fds[i].revents & POLLIN) {
                uint64_t v;
                // Another waiter may have taken the signal first; then wait on.
                if (read(fds[i].fd, &v, sizeof v) == sizeof v)
                    return i;
            } else if (fds[i].revents & (POLLERR | POLLNVAL)) {
                return kWaitFailed;
            }
        }
    }
}

} // namespace platform::net
