// Auto-reset events that a thread can wait on together, with a time limit: the accept
// and repost events of the server's listen thread.
#pragma once

namespace platform::net {

class NetEvent {
public:
    NetEvent();
    ~NetEvent();
    NetEvent(const NetEvent&) = delete;
    NetEvent& operator=(const NetEvent&) = delete;

    // True when the event could be created. Thread safe.
    bool Valid() const { return fd_ >= 0; }
    // Signals the event; one waiter takes the signal and resets it. Thread safe.
    void Set();
    // Clears the signal. Thread safe.
    void Reset();
    // Descriptor that polls readable while signalled. Thread safe.
    int Fd() const { return fd_; }

private:
    int fd_ = -1;
};

constexpr int kWaitTimeout = -1;
constexpr int kWaitFailed = -2;

// Waits until one of `count` events is signalled, resets it and returns its index;
// kWaitTimeout after timeoutMs, kWaitFailed on a bad argument or descriptor. Thread safe.
int WaitForEvents(NetEvent* const* events, int count, int timeoutMs);

} // namespace platform::net
