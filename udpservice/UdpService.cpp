/*
 * Moves datagrams between one UDP socket and the callers. Inbound, ReceiveLoop fills a batch,
 * HandleBatch updates the device table under table_ and stages records, then queues them under
 * queue_, from where GetNextData hands them out. Outbound, SendData looks up the device, charges
 * its bucket and appends to a lane, which that lane's SendLoop empties into the kernel.
 * sendSocket_ is the gate between running and stopped: Start opens it last and Stop shuts it
 * first, so the descriptor is closed only when no thread of the service uses it.
 */
#include "udpservice/UdpService.h"

#include "linkservice/FirstRead.h"
#include "linkservice/FramePrimitives.h"
#include "platform/sys/Memory.h"
#include "udpservice/UdpLimits.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>

namespace ondrova {

namespace {

sockaddr_in ToSockaddr(PeerId peer)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(PeerAddress(peer));
    a.sin_port = htons(PeerPort(peer));
    return a;
}

bool LooksLikeRegistration(const uint8_t* b, int n)
{
    // The length test must stay first: it keeps the reads up to index 34 inside the datagram.
    return n >= quaylink::kRegistrationLength && b[0] == kFrameFlag && b[34] == kFrameFlag && b[9] == 0x50 &&
           b[10] == 0x00;
}

} // namespace

// Counters are bumped from several threads without a lock, so each is atomic. A new one must also
// be added to the list in Reset and to the copy in Stats.
struct UdpService::AtomicCounters {
    std::atomic<uint64_t> datagrams{0}, records{0}, registrations{0}, heartbeats{0}, strangers{0}, oversized{0},
        queueFull{0}, shareUsed{0}, deviceCap{0}, forgotten{0}, sendsCapped{0}, sendQueueFull{0}, sent{0},
        sendsDropped{0}, sendCalls{0};
    static void Add(std::atomic<uint64_t>& c, uint64_t n = 1) { c.fetch_add(n, std::memory_order_relaxed); }
    void Reset()
    {
        for (auto* c : {&datagrams, &records, &registrations, &heartbeats, &strangers, &oversized, &queueFull,
                        &shareUsed, &deviceCap, &forgotten, &sendsCapped, &sendQueueFull, &sent, &sendsDropped,
                        &sendCalls})
            c->store(0, std::memory_order_relaxed);
    }
};

// The receive thread's buffers, made at start.
struct UdpService::Batch {
    // The arrays run in parallel for receiving: entry i of messages, vectors and peers describes
    // buffer i. Staged and replies have the same size because one datagram yields at most one of
    // each.
    uint8_t buffers[kReceiveBatch][kReceiveRoom];
    mmsghdr messages[kReceiveBatch];
    iovec vectors[kReceiveBatch];
    sockaddr_in peers[kReceiveBatch];
    Datagram datagrams[kReceiveBatch];
    Staged staged[kReceiveBatch];
    Reply replies[kReceiveBatch];
};

namespace {

int KernelSend(int fd, mmsghdr* messages, unsigned count, int flags)
{
    return sendmmsg(fd, messages, count, flags);
}

} // namespace

// The lanes are made here and kept across Start and Stop, so LaneOf finds a lane whether or not
// the service runs.
UdpService::UdpService()
    : clock_(&platform::SystemClock()), taken_(new RecordQueue::Taken[kTakeBatch]), sendCall_(&KernelSend),
      counters_(new AtomicCounters)
{
    for (auto& lane : lanes_)
        lane.reset(new SendLane);
}

void UdpService::SetSendCall(SendCall call)
{
    // Null restores the default. SendLoop loads the pointer afresh for each batch, so a change
    // reaches running senders at their next call.
    sendCall_.store(call ? call : &KernelSend, std::memory_order_release);
}

UdpService::~UdpService()
{
    // The threads use the members, so they must be joined before those are destroyed; destroying a
    // std::thread that is still joinable would end the process.
    Stop();
}

void UdpService::SetClock(platform::IClock* clock)
{
    clock_.store(clock ? clock : &platform::SystemClock(), std::memory_order_release);
}

void UdpService::SetError(const char* format, ...)
{
    // The text is formatted into a local first, so error_ is held only for the copy. Longer text
    // is cut to 191 characters and a zero.
    char text[sizeof errorText_];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    platform::MutexLock hold(error_);
    std::memcpy(errorText_, text, sizeof text);
}

void UdpService::GetLastError(char* buf, int size)
{
    if (buf == nullptr || size < 1)
        return;
    platform::MutexLock hold(error_);
    // One byte is kept for the closing zero: a size of 8 gives at most 7 characters. The whole
    // buffer is cleared, so the caller must really own `size` bytes.
    const size_t n = std::min(std::strlen(errorText_), size_t(size) - 1);
    std::memset(buf, 0, size_t(size));
    std::memcpy(buf, errorText_, n);
}

// The steps that report failure come before the queues and counters are reset. A false return
// therefore closes what it opened and leaves the records of the last run to be read.
bool UdpService::Start(uint16_t port)
{
    platform::MutexLock hold(startStop_);
    // A joinable thread_ is what marks the service as running; the join in Stop clears the mark.
    if (thread_.joinable()) {
        SetError("Server has started!");
        return false;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        SetError("Creating the UDP socket failed: %s", std::strerror(errno));
        return false;
    }
    // Room for bursts: the forced size needs privileges, the plain one is capped by the system.
    const int room = kSocketReceiveBuffer;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room) != 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    if (setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &room, sizeof room) != 0)
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        SetError("Binding socket failed\xEF\xBC\x81 (UDP port %u: %s)", unsigned(port), std::strerror(errno));
        close(fd);
        return false;
    }
    // Stop writes to this descriptor to wake the receive thread out of poll. Each start makes a
    // new one, so no signal from an earlier stop is left in it.
    const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        SetError("Creating the stop signal failed: %s", std::strerror(errno));
        close(fd);
        return false;
    }
    if (!batch_)
        batch_.reset(new Batch);
    {
        // Records already moved into taken_ are discarded too; otherwise GetNextData would hand
        // over leftovers of the previous run before new ones.
        platform::MutexLock k(take_);
        takenNext_ = takenCount_ = 0;
        takenWaiting_.store(0);
        platform::MutexLock q(queue_);
        records_.Clear();
    }
    counters_->Reset();
    for (auto& lane : lanes_) {
        {
            platform::MutexLock s(lane->lock);
            lane->sends.Clear();
            lane->queued.store(0);
            // Must be cleared before the thread starts: SendLoop returns as soon as it finds stop
            // set and its queue empty.
            lane->stop = false;
            lane->idle = false;
        }
        lane->thread = std::thread(&UdpService::SendLoop, this, std::ref(*lane), fd);
    }
    socket_ = fd;
    wake_ = wake;
    // Cleared before the thread exists, or the loop would leave after its first batch.
    stopReceiving_.store(false);
    thread_ = std::thread(&UdpService::ReceiveLoop, this, fd, wake, batch_.get());
    platform::MutexLock t(table_);
    // From here SendData takes sends; until now it refused them, so the lane threads are already
    // started when the first one is queued.
    sendSocket_ = fd;
    return true;
}

// The order matters: shut the gate, end the receive thread, let the lanes drain, close the
// descriptors, forget the devices. False means the service was not running.
bool UdpService::Stop()
{
    platform::MutexLock hold(startStop_);
    if (!thread_.joinable())
        return false;
    {
        // HandleBatch compares sendSocket_ with its descriptor under the same lock, so this also
        // ends registration replies.
        platform::MutexLock t(table_);
        sendSocket_ = -1;   // no more sends are taken
    }
    // The flag reaches a receive thread that is busy draining the socket, the eventfd one that is
    // waiting in poll.
    stopReceiving_.store(true, std::memory_order_release);
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t w = write(wake_, &one, sizeof one);
    thread_.join();
    for (auto& lane : lanes_) {
        {
            // Set under the lane's lock so that a sender between its check and its wait cannot
            // miss it. All lanes are told before the first join, so they drain side by side.
            platform::MutexLock s(lane->lock);
            lane->stop = true;
        }
        lane->ready.NotifyAll();
    }
    for (auto& lane : lanes_)
        lane->thread.join();
    // Closed only after the joins: the system may give a closed number to another file, and a
    // thread still using it would then reach that one.
    close(socket_);
    close(wake_);
    socket_ = wake_ = -1;
    platform::MutexLock t(table_);
    // Cleared after the receive thread has ended, so no late datagram of its own can register a
    // device again.
    devices_.Clear();
    return true;
}

void UdpService::ReceiveLoop(int fd, int wake, Batch* b)
{
    // The vectors stay the same for the whole run. The message headers are rebuilt before each
    // receive instead, because the kernel writes the address length and flags back into them.
    for (int i = 0; i < kReceiveBatch; ++i) {
        b->vectors[i] = iovec{b->buffers[i], sizeof b->buffers[i]};
    }
    pollfd waits[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    while (true) {
        const int ready = poll(waits, 2, kIdleWakeMs);
        if (ready > 0 && (waits[1].revents & POLLIN))
            return;
        // A timeout and a failed poll are treated alike: apply the silence rule and wait again.
        // While traffic flows, HandleBatch applies that rule itself.
        if (ready <= 0 || !(waits[0].revents & POLLIN)) {
            platform::MutexLock t(table_);
            Expire(Clock().NowMs());
            continue;
        }
        // Drain what is there, a batch at a time, until the socket has nothing, looking at
        // the stop signal between batches.
        for (int rounds = 0; rounds < 64; ++rounds) {
            for (int i = 0; i < kReceiveBatch; ++i) {
                msghdr& h = b->messages[i].msg_hdr;
                h = msghdr{};
                h.msg_name = &b->peers[i];
                h.msg_namelen = sizeof b->peers[i];
                h.msg_iov = &b->vectors[i];
                h.msg_iovlen = 1;
            }
            // Only an empty socket ends the drain: after a short batch more have mostly come
            // meanwhile, and asking for them costs less than a poll.
            const int n = recvmmsg(fd, b->messages, kReceiveBatch, MSG_DONTWAIT | MSG_TRUNC, nullptr);
            if (n <= 0)
                break;
            int count = 0;
            for (int i = 0; i < n; ++i) {
                const msghdr& h = b->messages[i].msg_hdr;
                if (h.msg_namelen != sizeof(sockaddr_in) || b->peers[i].sin_family != AF_INET)
                    continue;
                // With MSG_TRUNC the kernel reports the length as sent. A datagram of 3000 bytes
                // gives length 3000 and held 2048, which is how later steps know it was cut.
                const int length = int(b->messages[i].msg_len);
                // count moves only for IPv4 datagrams, so a skipped one leaves no gap in what
                // HandleBatch receives.
                b->datagrams[count++] = Datagram{b->buffers[i], length, std::min(length, kReceiveRoom),
                                                 MakePeer(ntohl(b->peers[i].sin_addr.s_addr),
                                                          ntohs(b->peers[i].sin_port))};
            }
            HandleBatch(b->datagrams, count, b->staged, b->replies, fd);
            if (stopReceiving_.load(std::memory_order_acquire))
                return;
        }
    }
}

void UdpService::Handle(const uint8_t* bytes, int n, uint32_t hostAddress, uint16_t hostPort)
{
    if (bytes == nullptr || n < 0)
        return;
    const Datagram d{bytes, n, n, MakePeer(hostAddress, hostPort)};
    Staged staged[1];
    Reply replies[1];
    int fd;
    {
        // The descriptor is read in a lock of its own; HandleBatch checks it again before
        // replying, as Stop may run in between.
        platform::MutexLock t(table_);
        fd = sendSocket_;
    }
    HandleBatch(&d, 1, staged, replies, fd);
}

// Works in two phases, table first and queue second, never holding both locks. `staged` and
// `replies` need room for `count` entries, and count must not exceed kReceiveBatch, the size of
// the local send arrays.
void UdpService::HandleBatch(const Datagram* in, int count, Staged* staged, Reply* replies, int fd)
{
    if (count <= 0)
        return;
    AtomicCounters& c = *counters_;
    int stagedCount = 0;
    int replyCount = 0;
    {
        platform::BriefLock t(table_);
        const uint64_t nowMs = Clock().NowMs();
        const uint32_t unixNow = uint32_t(Clock().UnixTime());
        // Runs before the lookups, so a device past its silence limit is already gone when its
        // next datagram is handled, and has to register again.
        Expire(nowMs);
        // The slot at stagedCount is used again when HandleOne returns false, so the staged
        // entries stay dense and in arrival order.
        for (int i = 0; i < count; ++i)
            if (HandleOne(in[i], nowMs, unixNow, staged[stagedCount], replies, replyCount))
                ++stagedCount;
        // Replies go out under the table lock, so that Stop cannot close the socket meanwhile.
        if (replyCount > 0 && fd >= 0 && sendSocket_ == fd) {
            mmsghdr messages[kReceiveBatch];
            iovec vectors[kReceiveBatch];
            sockaddr_in peers[kReceiveBatch];
            for (int i = 0; i < replyCount; ++i) {
                peers[i] = ToSockaddr(replies[i].peer);
                vectors[i] = iovec{replies[i].bytes, sizeof replies[i].bytes};
                messages[i] = mmsghdr{};
                messages[i].msg_hdr.msg_name = &peers[i];
                messages[i].msg_hdr.msg_namelen = sizeof peers[i];
                messages[i].msg_hdr.msg_iov = &vectors[i];
                messages[i].msg_hdr.msg_iovlen = 1;
            }
            // The kernel may take only part of the batch: if 3 of 5 replies went out, the next
            // call starts at the fourth with 2 left.
            for (int sent = 0; sent < replyCount;) {
                const int n = sendmmsg(fd, messages + sent, unsigned(replyCount - sent), 0);
                if (n <= 0)
                    break;   // a reply that cannot go out is not reported, as over TCP
                sent += n;
            }
        }
    }
    if (stagedCount > 0) {
        uint64_t queued = 0, full = 0, share = 0;
        {
            // The table lock is released by now, and a device may vanish meanwhile; Staged
            // therefore carries its own key, id and generation. It only points at the bytes, so
            // queueing must finish before the next receive overwrites the buffers.
            platform::BriefLock q(queue_);
            for (int i = 0; i < stagedCount; ++i) {
                const Staged& s = staged[i];
                // GetNextData raises takenWaiting_ while holding queue_, so records it moved are
                // not missed here. It lowers the count under take_ alone, so a value read late can
                // only be too high.
                switch (records_.Append(s.head, s.id, s.generation, s.bytes, s.length,
                                        takenWaiting_.load(std::memory_order_relaxed))) {
                case RecordQueue::Push::Queued: ++queued; break;
                case RecordQueue::Push::QueueFull: ++full; break;
                case RecordQueue::Push::ShareUsed: ++share; break;
                }
            }
        }
        AtomicCounters::Add(c.records, queued);
        if (full)
            AtomicCounters::Add(c.queueFull, full);
        if (share)
            AtomicCounters::Add(c.shareUsed, share);
    }
    // Last: whoever sees the count sees everything the datagrams did.
    c.datagrams.fetch_add(uint64_t(count), std::memory_order_release);
}

// Decides what one datagram does to the table and whether it becomes a record. Returns true only
// when `staged` was filled, and adds at most one reply.
bool UdpService::HandleOne(const Datagram& d, uint64_t nowMs, uint32_t unixNow, Staged& staged, Reply* replies,
                           int& replyCount)
{
    AtomicCounters& c = *counters_;
    const uint8_t* b = d.bytes;
    const int held = d.held;
    uint32_t id = kNoDevice;
    // Tested before the address lookup, so that an address already in use can register under
    // another ID.
    if (LooksLikeRegistration(b, held)) {
        const quaylink::FirstRead first = quaylink::ClassifyFirstRead(b, held);
        id = Register(first.deviceKey, first.name, d.peer, nowMs, unixNow);
        if (id == kNoDevice) {
            AtomicCounters::Add(c.deviceCap);
            return false;
        }
        AtomicCounters::Add(c.registrations);
        Reply& r = replies[replyCount++];
        r.peer = d.peer;
        std::memcpy(r.bytes, first.reply, sizeof r.bytes);
    } else {
        id = devices_.FindPeer(d.peer);
        if (id == kNoDevice) {
            // An upgrade request logs in as over TCP; a cut datagram is never a whole frame.
            if (d.length == held && held >= quaylink::kRegistrationLength && held <= kUdpRecordBytes) {
                const quaylink::FirstRead first = quaylink::ClassifyFirstRead(b, held);
                if (first.kind == quaylink::FirstReadKind::UpgradeLogin) {
                    id = Register(first.deviceKey, first.name, d.peer, nowMs, unixNow);
                    if (id == kNoDevice) {
                        AtomicCounters::Add(c.deviceCap);
                        return false;
                    }
                    AtomicCounters::Add(c.registrations);
                }
            }
            if (id == kNoDevice) {
                AtomicCounters::Add(c.strangers);
                return false;
            }
        } else {
            // Two times are kept: refreshTime in Unix seconds is what GetModemByPosition reports,
            // while nowMs serves the silence rule in milliseconds.
            devices_.At(id).refreshTime = unixNow;
            devices_.Heard(id, nowMs);
            devices_.SpokeFrom(id, d.peer);
            if (d.length == held && quaylink::IsBareHeartbeat(b, held)) {
                AtomicCounters::Add(c.heartbeats);
                return false;
            }
        }
    }
    // Comes after registration and refresh, so an oversized datagram still counts as a sign of
    // life and only its record is lost. What passes is at most 1451 bytes, below the 2048 of a
    // receive buffer, so all `length` bytes are really held.
    if (d.length > kUdpRecordBytes) {
        AtomicCounters::Add(c.oversized);
        return false;
    }
    const Device& dev = devices_.At(id);
    // The record's address is in network byte order and its port in host order, as in
    // GetModemByPosition.
    staged = Staged{{dev.key, unixNow, htonl(PeerAddress(d.peer)), PeerPort(d.peer)}, id, dev.generation, b,
                    d.length};
    return true;
}

// Binds an ID to an address and returns its table id, or kNoDevice when refused. The address may
// already belong to another device, which is settled before the newcomer is entered.
uint32_t UdpService::Register(uint32_t key, const char* name, PeerId peer, uint64_t nowMs, uint32_t unixNow)
{
    uint32_t id = devices_.FindKey(key);
    const uint32_t holder = devices_.FindPeer(peer);
    // A full table refuses a new ID unless the device now at this address is about to make way. At
    // 100000 devices, replacing that one goes to 99999 and back to 100000; a holder that only used
    // to be here frees no place. Testing first leaves the table unchanged on refusal.
    if (id == kNoDevice && (holder == kNoDevice || devices_.At(holder).peer != peer) &&
        devices_.Count() >= kMaxDevices)
        return kNoDevice;
    if (holder != kNoDevice && holder != id) {
        // What is sent to this address now reaches the newcomer: a device registered there
        // last is forgotten, one that only used to be there forgets the address.
        if (devices_.At(holder).peer == peer)
            devices_.Remove(holder);
        else
            devices_.DropPrevious(holder);
    }
    if (id == kNoDevice) {
        id = devices_.Add(key, peer, nowMs);
        if (id == kNoDevice)
            return kNoDevice;
        Device& d = devices_.At(id);
        // Only a new ID gets a full bucket here. For a known one this method leaves the tokens
        // alone, so registering again is no way to a fresh allowance.
        d.tokens = kSendBurstBytes;
        d.tokenMs = nowMs;
    } else {
        devices_.Reregister(id, peer, nowMs);
    }
    Device& d = devices_.At(id);
    d.loginTime = d.refreshTime = unixNow;
    // The field is cleared first and its last byte is never written, so the name ends in a zero
    // even when cut.
    std::memset(d.sim, 0, sizeof d.sim);
    for (size_t i = 0; i + 1 < sizeof d.sim && name[i] != 0; ++i)
        d.sim[i] = name[i];
    return id;
}

void UdpService::Expire(uint64_t nowMs)
{
    const uint64_t silence = uint64_t(kSilenceSeconds) * 1000;
    // Without this the unsigned subtraction below would wrap while the clock is under 1800000 ms.
    // At 2000000 the cutoff is 200000.
    if (nowMs <= silence)
        return;
    const size_t n = devices_.ForgetSilent(nowMs - silence);
    if (n)
        AtomicCounters::Add(counters_->forgotten, n);
}

// take_ is held from refill to hand-over, so several consumers still get the records in queue
// order. False means nothing was waiting, and `out` is then not written.
bool UdpService::GetNextData(UdpDataRecord& out)
{
    bool trim = false;
    bool taken = false;
    {
        platform::BriefLock k(take_);
        if (takenNext_ == takenCount_) {
            platform::BriefLock q(queue_);
            takenNext_ = 0;
            takenCount_ = records_.TakeUpTo(taken_.get(), kTakeBatch);
            takenWaiting_.store(takenCount_, std::memory_order_relaxed);
            // The freed blocks' pages go back to the system (the allocator keeps them otherwise).
            trim = records_.TakeFreedBlocks() > 0;
        }
        if (takenNext_ < takenCount_) {
            RecordQueue::ToRecord(taken_[takenNext_++], out);
            // After a refill of 16 the count goes from 16 to 15 with the first record handed over,
            // which frees its place under the queue cap.
            takenWaiting_.store(takenCount_ - takenNext_, std::memory_order_relaxed);
            taken = true;
        }
    }
    // Done after both locks are released, so giving pages back holds up neither the receive thread
    // nor other consumers.
    if (trim)
        platform::ReturnFreeMemory();
    return taken;
}

// True means the bytes were copied into a lane, not that they were sent; a later failure shows
// only in the counters. The outcome is decided under the locks, while error texts and the wake-up
// follow after their release.
bool UdpService::SendData(uint32_t deviceKey, uint16_t length, const uint8_t* bytes)
{
    if (bytes == nullptr && length > 0)
        return false;
    // A uint16_t reaches 65535, so the 28 values above 65507 have to be turned away here.
    if (length > kMaxDatagram) {
        SetError("Send failed! (%s)", std::strerror(EMSGSIZE));
        return false;
    }
    // Unknown stands both for an ID not in the table and for a service that is not running.
    enum { Taken, Unknown, Capped, Full } result = Unknown;
    bool wake = false;
    SendLane* lane = nullptr;
    {
        platform::BriefLock t(table_);
        const uint64_t nowMs = Clock().NowMs();
        Expire(nowMs);
        const uint32_t id = devices_.FindKey(deviceKey);
        if (id != kNoDevice && sendSocket_ >= 0) {
            Device& d = devices_.At(id);
            // If the clock was set back, the unsigned difference below would wrap to a huge
            // refill; moving tokenMs back makes it 0.
            if (nowMs < d.tokenMs)
                d.tokenMs = nowMs;
            // 100 ms bring 100 * 65536 / 1000 = 6553 bytes, and an empty bucket of 327680 is full
            // again after 5 seconds.
            const uint64_t refill = (nowMs - d.tokenMs) * kSendRateBytes / 1000;
            if (refill > 0) {
                d.tokens = uint32_t(std::min<uint64_t>(kSendBurstBytes, d.tokens + refill));
                d.tokenMs = nowMs;
            }
            if (d.tokens < length) {
                result = Capped;
            } else {
                lane = &LaneOf(d.peer);
                platform::BriefLock s(lane->lock);
                // The bucket is charged only once the lane has taken the datagram, so a full queue
                // costs the device nothing. Appending under table_ keeps one device's sends in the
                // order their callers got that lock.
                if (lane->sends.Append(d.peer, bytes, length)) {
                    lane->queued.store(lane->sends.Size(), std::memory_order_release);
                    d.tokens -= length;
                    result = Taken;
                    // When idle is false the sender is awake and will check the queue under this
                    // lock before it sleeps, so it needs no signal.
                    wake = lane->idle;
                } else {
                    result = Full;
                }
            }
        }
    }
    switch (result) {
    case Taken:
        if (wake)
            lane->ready.NotifyAll();
        return true;
    case Unknown:
        SetError("The connection with modem has broken\xEF\xBC\x81");
        return false;
    case Capped:
        AtomicCounters::Add(counters_->sendsCapped);
        SetError("Send refused: the device's address has used its send allowance");
        return false;
    case Full:
        AtomicCounters::Add(counters_->sendQueueFull);
        SetError("Send refused: the send queue is full");
        return false;
    }
    return false;
}

// One thread per lane runs this until stop is set and the queue is empty. It is the only one that
// pops while running, so the peeked bytes can be read during the kernel call without the lock, and
// SendData can append meanwhile.
void UdpService::SendLoop(SendLane& lane, int fd)
{
    SendQueue::Datagram batch[kSendBatch];
    mmsghdr messages[kSendBatch];
    iovec vectors[kSendBatch];
    sockaddr_in peers[kSendBatch];
    AtomicCounters& c = *counters_;
    int retries = 0;
    bool emptied = false;
    while (true) {
        size_t n = 0;
        bool stopping = false;
        // Sends come in runs: a sender that has just emptied its queue looks for more a
        // little while before it sleeps, so a steady stream of sends costs no wake-up each.
        if (emptied) {
            emptied = false;
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(kSendSpinMicroseconds);
            while (lane.queued.load(std::memory_order_acquire) == 0 && std::chrono::steady_clock::now() < until)
                platform::CpuRelax();
        }
        {
            platform::BriefLock s(lane.lock);
            while (lane.sends.Size() == 0 && !lane.stop) {
                lane.idle = true;
                lane.ready.WaitUntil(lane.lock, std::chrono::steady_clock::now() +
                                                    std::chrono::milliseconds(kIdleWakeMs));
            }
            lane.idle = false;
            stopping = lane.stop;
            // The wait above ends with an empty queue only when stop is set, so this is the loop's
            // one exit.
            if (lane.sends.Size() == 0)
                return;
            // The bytes stay where they are until popped: appends only write free room.
            n = lane.sends.Peek(batch, kSendBatch);
        }
        for (size_t i = 0; i < n; ++i) {
            peers[i] = ToSockaddr(batch[i].peer);
            vectors[i] = iovec{const_cast<uint8_t*>(batch[i].bytes), batch[i].length};
            messages[i] = mmsghdr{};
            messages[i].msg_hdr.msg_name = &peers[i];
            messages[i].msg_hdr.msg_namelen = sizeof peers[i];
            messages[i].msg_hdr.msg_iov = &vectors[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        const int r = sendCall_.load(std::memory_order_acquire)(fd, messages, unsigned(n), MSG_DONTWAIT | MSG_NOSIGNAL);
        // Saved at once, since later calls may change errno. A function given to SetSendCall must
        // set it too when it fails.
        const int error = errno;
        AtomicCounters::Add(c.sendCalls);
        size_t done = 0;
        if (r > 0) {
            // If 40 of 64 were taken, 40 are popped and the other 24 lead the next batch.
            done = size_t(r);
            AtomicCounters::Add(c.sent, done);
            retries = 0;
        } else if (error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS || error == EINTR) {
            // No room in the socket: wait for some, a bounded number of times (not at all
            // once stopping), then give this batch up.
            if (!stopping && retries < kSendRetries) {
                // `done` stays 0, so nothing is popped and the next round peeks the same datagrams
                // again, perhaps with newer ones behind them. Eight waits of 5 ms hold a lane up
                // for about 40 ms at most.
                ++retries;
                pollfd p{fd, POLLOUT, 0};
                poll(&p, 1, kSendWaitMs);
            } else {
                done = n;
                AtomicCounters::Add(c.sendsDropped, done);
                retries = 0;
            }
        } else {
            // This datagram cannot go (too long for the route, no route): drop it alone.
            done = 1;
            // The error belongs to the front datagram: sendmmsg fails as a whole only when its
            // first message cannot go.
            AtomicCounters::Add(c.sendsDropped);
            retries = 0;
        }
        if (done > 0) {
            platform::BriefLock s(lane.lock);
            lane.sends.Pop(done);
            lane.queued.store(lane.sends.Size(), std::memory_order_release);
            // Only a queue just emptied by a pop leads to the short spin; after a retry the
            // datagrams are still there.
            emptied = lane.sends.Size() == 0;
        }
    }
}

int UdpService::GetModemCount()
{
    platform::MutexLock t(table_);
    Expire(Clock().NowMs());
    return int(devices_.Count());
}

// Positions hold only while the table is unchanged. The lock is released between calls, so the
// same index may name another device next time, or none.
bool UdpService::GetModemByPosition(int index, UdpModemInfo& out)
{
    platform::MutexLock t(table_);
    Expire(Clock().NowMs());
    // Must come before the cast, which would turn -1 into a huge position.
    if (index < 0)
        return false;
    const uint32_t id = devices_.AtPosition(size_t(index));
    if (id == kNoDevice)
        return false;
    const Device& d = devices_.At(id);
    std::memset(&out, 0, sizeof out);
    out.address = htonl(PeerAddress(d.peer));
    out.port = PeerPort(d.peer);
    out.deviceKey = d.key;
    std::memcpy(out.sim, d.sim, sizeof out.sim);
    out.loginTime = d.loginTime;
    out.refreshTime = d.refreshTime;
    return true;
}

Counters UdpService::Stats() const
{
    const AtomicCounters& c = *counters_;
    auto v = [](const std::atomic<uint64_t>& a) { return a.load(std::memory_order_relaxed); };
    Counters s;
    // Read first, with acquire, to pair with the release at the end of HandleBatch: for each
    // datagram counted here, the values read below already include what it did. The set is still
    // no snapshot, as other threads go on counting.
    s.datagrams = c.datagrams.load(std::memory_order_acquire);
    s.records = v(c.records);
    s.registrations = v(c.registrations);
    s.heartbeats = v(c.heartbeats);
    s.strangers = v(c.strangers);
    s.oversized = v(c.oversized);
    s.queueFull = v(c.queueFull);
    s.shareUsed = v(c.shareUsed);
    s.deviceCap = v(c.deviceCap);
    s.forgotten = v(c.forgotten);
    s.sendsCapped = v(c.sendsCapped);
    s.sendQueueFull = v(c.sendQueueFull);
    s.sent = v(c.sent);
    s.sendsDropped = v(c.sendsDropped);
    s.sendCalls = v(c.sendCalls);
    return s;
}

size_t UdpService::DeviceTableBytes()
{
    platform::MutexLock t(table_);
    return devices_.Bytes();
}

size_t UdpService::QueueBytes()
{
    platform::MutexLock q(queue_);
    // Covers records_ alone; the buffer taken_ that GetNextData hands out from is not included.
    return records_.Bytes();
}

} // namespace ondrova
