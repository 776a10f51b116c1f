#include "tests/sim/StuckDevice.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tessaly::sim {

StuckDevice::StuckDevice(uint32_t key, std::string simText) : key_(key), simText_(std::move(simText)) {}

StuckDevice::~StuckDevice() { Close(); }

bool StuckDevice::Connect(uint16_t port, int rcvbuf, const std::string& host, int sndbuf)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    if (inet_pton(AF_INET, host.c_str(), &to.sin_addr) != 1 || (ntohl(to.sin_addr.s_addr) >> 24) != 127)
        return false;
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return false;
    // The window is set before connecting, so the centre sees it from the start.
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    if (sndbuf > 0)
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    const Bytes reg = BuildRegistration(key_, simText_);
    return ::send(fd_, reg.data(), reg.size(), MSG_NOSIGNAL) == ssize_t(reg.size());
}

Bytes StuckDevice::Reports(int n)
{
    Bytes out;
    for (int i = 0; i < n; ++i) {
        // Numbering continues from the reports already written, modulo 256: after 250 reports, the
        // next ten carry 250 to 255 and then 0 to 3.
        const uint8_t no = uint8_t(sent_.load() + uint64_t(i));
        const Bytes f = BuildFrameBytes(key_, 0x50, 0x10, Bytes{no, 0, 0});
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

bool StuckDevice::SendReports(int reports, int perWrite)
{
    if (fd_ < 0 || perWrite < 1)
        return false;
    // 250 reports at 100 to a write go out as 100, 100 and 50. A batch is counted in `sent_` only
    // after all of it was written, so a failed one adds nothing.
    for (int done = 0; done < reports;) {
        const int n = std::min(perWrite, reports - done);
        if (!SendRaw(Reports(n)))
            return false;
        sent_ += uint64_t(n);
        done += n;
    }
    return true;
}

bool StuckDevice::SendRaw(const Bytes& bytes)
{
    if (fd_ < 0)
        return false;
    size_t off = 0;
    while (off < bytes.size()) {
        // send may take only part of the bytes, hence the offset. MSG_NOSIGNAL turns a broken
        // connection into an error return instead of a SIGPIPE that would end the process.
        const ssize_t w = ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (w <= 0)
            return false;
        off += size_t(w);
    }
    return true;
}

void StuckDevice::StartFlood(int perWrite, int gapMs)
{
    // Assigning to a std::thread that is still joinable terminates the program, so an earlier
    // flood is joined first. The flag is raised before the thread starts, or its loop could end at
    // once.
    StopFlood();
    flooding_ = true;
    flood_ = std::thread([this, perWrite, gapMs] {
        while (flooding_.load()) {
            if (!SendReports(perWrite, perWrite))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
        }
    });
}

void StuckDevice::StopFlood()
{
    // The flag is looked at only between batches, so the join lasts as long as a write that is
    // waiting for the centre.
    flooding_ = false;
    if (flood_.joinable())
        flood_.join();
}

void StuckDevice::Close()
{
    flooding_ = false;
    // Shutting down wakes a flood thread blocked in send, which then fails and ends; without this
    // the join could wait forever. The descriptor stays open until after the join, so its number
    // cannot be reused under the thread.
    if (fd_ >= 0)
        ::shutdown(fd_, SHUT_RDWR);
    if (flood_.joinable())
        flood_.join();
    if (fd_ >= 0) {
        // Linger with a time of zero makes close drop unsent data and reset the connection instead
        // of ending it with a FIN.
        linger lg{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        ::close(fd_);
    }
    // Makes a second Close, such as the destructor's after an explicit one, skip the socket calls.
    fd_ = -1;
}

} // namespace tessaly::sim
