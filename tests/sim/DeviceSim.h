// A simulated field device on a real TCP connection to the centre (loopback only), or
// over UDP datagrams (ConnectUdp), as a modem of the UDP data service speaks.
//
// One object per device: a socket and a receive thread that records every byte the
// centre sends, cuts it into frames and queues the decoded frames for the test to wait
// on. Frames are built with the device-side builders of DeviceFrames.h. Over UDP every
// send is one datagram and every datagram received is cut on its own; there is no close
// by the peer.
//
//   tessaly::sim::DeviceSim dev(tessaly::sim::KeyFromDeviceNumber(12345678), "13800138000");
//   ASSERT_TRUE(dev.Connect(port));
//   ASSERT_TRUE(dev.Register());                 // sends 50 00, waits for D0 00
//   dev.SendDataReport(7, BuildSimpleIoState(7, 100, 0));
//   auto ack = dev.WaitFrameOf(0xD0, 0x10, 2000);
//
// Every public member is thread safe unless it says otherwise. A frame handler set with
// SetFrameHandler runs on the receive thread; other files in this folder build on it
// (devices that answer commands by themselves).
#pragma once

#include "tests/sim/DeviceFrames.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tessaly::sim {

class DeviceSim {
public:
    // Called on the receive thread for every frame that decodes; returning true
    // consumes the frame (it is not queued for WaitFrame).
    using FrameHandler = std::function<bool(DeviceSim&, const Frame&)>;

    explicit DeviceSim(uint32_t key, std::string simText = "13800000000");
    ~DeviceSim();  // closes the connection and joins the receive thread
    DeviceSim(const DeviceSim&) = delete;
    DeviceSim& operator=(const DeviceSim&) = delete;

    uint32_t Key() const { return key_; }
    const std::string& SimText() const { return simText_; }

    // Connects to host:port (a 127.x.y.z address), optionally from the local address
    // `source` (also 127.x.y.z; empty: any). TCP_NODELAY is set so each send is its own
    // segment. Starts the receive thread. False when not connected in time or when
    // already connected; after the centre closed the connection it connects anew
    // (queued frames and received bytes start empty).
    bool Connect(uint16_t port, const std::string& source = "", int timeoutMs = 3000,
                 const std::string& host = "127.0.0.1");
    // The same over UDP: a datagram socket aimed at host:port (optionally bound to the
    // local address `source`), on a local port of the kernel's choice. False when already
    // connected or when the socket could not be set up; nothing is sent yet.
    bool ConnectUdp(uint16_t port, const std::string& source = "", const std::string& host = "127.0.0.1");
    bool Udp() const;
    bool Connected() const;
    // Local port of the connection (0 when not connected).
    uint16_t LocalPort() const;

    // Sends the registration and waits for the centre's D0 00 answer.
    bool Register(int timeoutMs = 3000);

    // Senders; true when every byte was written.
    bool SendRegistration();
    bool SendHeartbeat();
    bool SendDataReport(const Bytes& ioStateData);                 // 50 10
    bool SendAlarm(const Bytes& alarmData);                        // 50 14
    bool SendFrame(uint8_t cls, uint8_t cmd, const Bytes& data = {}, uint16_t version = 2);
    bool SendRaw(const Bytes& bytes);
    bool SendRaw(const uint8_t* bytes, size_t n);
    // Writes `bytes` in pieces of the given sizes (the rest goes in a last piece),
    // pausing `gapMs` between writes so that each piece arrives as its own read.
    bool SendSplit(const Bytes& bytes, const std::vector<size_t>& pieces, int gapMs = 30);

    // Orderly close (FIN); the receive thread ends. Abort closes with a reset.
    // Neither may be called from a frame handler (they wait for the receive thread).
    void Close();
    void Abort();

    // Waits up to timeoutMs for the next queued frame and removes it.
    std::optional<Frame> WaitFrame(int timeoutMs);
    // Waits for the first queued frame of this class and command and removes it;
    // other frames stay queued in order.
    std::optional<Frame> WaitFrameOf(uint8_t cls, uint8_t cmd, int timeoutMs);
    // Waits for a frame that `match` accepts.
    std::optional<Frame> WaitFrameWhere(const std::function<bool(const Frame&)>& match, int timeoutMs);
    // Every queued frame, removed.
    std::vector<Frame> TakeFrames();
    size_t QueuedFrames() const;
    // Flag-delimited spans that did not decode as frames.
    size_t BadFrames() const;

    // Every byte received since connecting (or since the last TakeRaw).
    Bytes RawReceived() const;
    Bytes TakeRaw();
    // Waits until at least n bytes have been received in all.
    bool WaitRawBytes(size_t n, int timeoutMs);
    size_t TotalReceived() const;

    // True once the centre closed the connection (FIN or reset).
    bool PeerClosed() const;
    bool WaitPeerClosed(int timeoutMs);

    // Handler for received frames, set before Connect or at any time.
    void SetFrameHandler(FrameHandler handler);

private:
    bool Attach(int fd, bool udp);  // lifecycleMutex_ held; takes fd
    void ReceiveLoop(int fd, bool udp);
    void StopReceiver();
    void Disconnect(bool reset);
    void DisconnectLocked(bool reset);  // lifecycleMutex_ held
    bool WriteAll(const uint8_t* bytes, size_t n);

    const uint32_t key_;
    const std::string simText_;

    std::mutex lifecycleMutex_;     // one Connect, Close or Abort at a time
    mutable std::mutex sendMutex_;  // one writer at a time; held with mu_ to change fd_
    mutable std::mutex mu_;
    std::condition_variable cv_;
    int fd_ = -1;
    bool udp_ = false;
    int wakeFd_ = -1;  // eventfd that ends the receive thread
    std::thread receiver_;
    std::deque<Frame> frames_;
    Bytes raw_;
    size_t totalReceived_ = 0;
    size_t badFrames_ = 0;
    bool peerClosed_ = false;
    FrameHandler handler_;
};

} // namespace tessaly::sim
