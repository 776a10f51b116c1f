/*
 * Runs a loopback TCP server on one epoll thread and hands what it reads to the caller through a
 * queue under a mutex. Start opens the listening socket, the epoll instance and an eventfd before
 * the thread exists; Stop writes to the eventfd, joins the thread and then closes the descriptors.
 * In between, the per-descriptor tables belong to the loop thread and need no lock.
 */
#include "bench/BaselineServer.h"

#include "linkservice/FirstRead.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tessaly::bench {

namespace {
constexpr size_t kQueueCap = 65000;  // a record is queued while at most this many are
}

BaselineServer::~BaselineServer() { Stop(); }

bool BaselineServer::Start(uint16_t& port)
{
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The address asks for port 0, so bind picks a free one and getsockname tells which.
    if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listen_, 200) != 0 || ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return false;
    port = ntohs(a.sin_port);
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    wake_ = ::eventfd(0, EFD_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = listen_;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, listen_, &ev);
    ev.data.fd = wake_;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev);
    thread_ = std::thread([this] { Loop(); });
    return true;
}

void BaselineServer::Stop()
{
    // Not joinable when Start gave up early or Stop has already run, so the destructor may follow
    // an explicit Stop.
    if (!thread_.joinable())
        return;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t w = ::write(wake_, &one, sizeof one);
    thread_.join();
    // Only after the join may this thread look at the table; a nonzero state, 1 or 2, marks an
    // open connection.
    for (size_t fd = 0; fd < state_.size(); ++fd)
        if (state_[fd] != 0)
            ::close(int(fd));
    ::close(listen_);
    ::close(epoll_);
    ::close(wake_);
}

int BaselineServer::GetNextData(DataRecord* out)
{
    std::lock_guard<std::mutex> lock(mu_);
    if (queue_.empty())
        return 0;
    std::memcpy(out, &queue_.front(), sizeof *out);
    queue_.pop_front();
    return 1;
}

void BaselineServer::Loop()
{
    epoll_event events[256];
    for (;;) {
        // An interrupted wait gives -1: the inner loop makes no pass and the wait starts again.
        const int n = ::epoll_wait(epoll_, events, 256, -1);
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == wake_)
                return;
            if (fd == listen_)
                Accept();
            else
                Read(fd);
        }
    }
}

void BaselineServer::Accept()
{
    for (;;) {
        const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        // Indexed by descriptor, with 1024 to spare: a first connection on descriptor 9 makes both
        // tables 1033 long.
        if (size_t(fd) >= state_.size()) {
            state_.resize(size_t(fd) + 1024, 0);
            keyOf_.resize(size_t(fd) + 1024, 0);
        }
        state_[size_t(fd)] = 2;  // accepted, first read not yet seen
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
    }
}

void BaselineServer::Drop(int fd)
{
    // A connection refused on its first read is still at 2 and was never counted.
    if (state_[size_t(fd)] == 1)
        --modems_;
    // Cleared so that Stop does not close this number a second time.
    state_[size_t(fd)] = 0;
    ::close(fd);
}

void BaselineServer::Read(int fd)
{
    uint8_t buf[4096];   // one record's worth, as the library reads
    const ssize_t r = ::recv(fd, buf, sizeof buf, 0);
    if (r < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (r <= 0) {
        Drop(fd);
        return;
    }
    const int n = int(r);
    if (state_[size_t(fd)] == 2) {
        const quaylink::FirstRead first = quaylink::ClassifyFirstRead(buf, n);
        if (first.kind == quaylink::FirstReadKind::Refused) {
            Drop(fd);
            return;
        }
        // Registered before the answer leaves, so a device that holds the answer is counted.
        state_[size_t(fd)] = 1;
        keyOf_[size_t(fd)] = first.deviceKey;
        ++modems_;
        if (first.replyLength > 0)
            ::send(fd, first.reply, size_t(first.replyLength), MSG_NOSIGNAL);
    } else if (quaylink::IsBareHeartbeat(buf, n)) {
        return;
    }
    // An accepted first read comes here too: it is queued as a record after its answer went out.
    DataRecord rec;
    rec.deviceKey = keyOf_[size_t(fd)];
    rec.receiveTime = uint32_t(std::time(nullptr));
    std::memcpy(rec.data, buf, size_t(n));
    rec.data[n] = 0;
    rec.length = uint16_t(n);
    rec.valid = 1;
    std::memset(rec.reserved, 0, sizeof rec.reserved);
    std::lock_guard<std::mutex> lock(mu_);
    // When full, the new record is dropped and the older ones stay.
    if (queue_.size() <= kQueueCap)
        queue_.push_back(rec);
}

} // namespace tessaly::bench
