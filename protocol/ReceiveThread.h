// The receive thread: the program's only consumer of received data. It takes one record
// at a time from the chosen data service, puts the record's bytes into the receive ring
// of the record's device, cuts every complete 0x7E-delimited span out of that ring and
// dispatches it: first to the firmware server, then by the device message set (answers,
// decoders, log lines, the device's reply text, and the device's answers to a dialog
// only when the dialog was opened for that device: QueryDialogTakes, UpgradeDialogTakes,
// ConfigLogTakes).
//
// Every window is reached through the display interface; the thread never waits for the
// UI thread and holds no lock while it calls the display.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "protocol/Display.h"
#include "protocol/Frame.h"

namespace protocol {

// Dispatches the records of the data service. Keeps one receive ring per device, created
// at the device's first record, so that frames that arrive in pieces are reassembled per
// device and never mixed with another device's bytes. Used by one thread at a time (the
// receive thread); the object outlives service stops, and so do its rings.
class ReceiveDispatcher {
public:
    // The data-service calls the dispatcher makes; the service function table by default.
    struct Link {
        int (*send)(uint32_t deviceKey, uint16_t length, const uint8_t bytes[]);
        void (*close)(uint32_t deviceKey);
    };
    static Link ServiceLink();

    explicit ReceiveDispatcher(IDisplay& display, Link link = ServiceLink());
    ~ReceiveDispatcher();
    ReceiveDispatcher(const ReceiveDispatcher&) = delete;
    ReceiveDispatcher& operator=(const ReceiveDispatcher&) = delete;

    // Handles one record of `length` bytes from the device `deviceKey`: every complete
    // span it completes in the device's ring is dispatched, in order.
    void ProcessRecord(uint32_t deviceKey, const uint8_t bytes[], int length);

    // Number of devices that have a ring.
    size_t RingCount() const { return rings_.size(); }

private:
    struct Current;
    void DispatchSpan(const Current& rec, const uint8_t span[], int spanLength);
    void DispatchFrame(const Current& rec, uint8_t cls, uint8_t cmd, uint8_t d[], int n);
    void Answer(const Current& rec, uint8_t cls, uint8_t cmd, const uint8_t d[], int n);

    IDisplay& display_;
    Link link_;
    std::unordered_map<uint32_t, std::unique_ptr<ReceiveRing>> rings_;
    // Buffers reused for every span.
    uint8_t span_[ReceiveRing::kMaxSpan];
    uint8_t data_[kParseDataBuffer + 1];
};

// The thread routine: while ServiceRunning is 1 and `stop` is not set, takes one record
// per turn (ServiceGetNextData) and hands it to `dispatcher`; sleeps 1 ms only when no
// record was available. Returns 1 when it finds the service stopped at the top of its
// loop. Runs on its own thread.
int ReceiveThread(ReceiveDispatcher& dispatcher, const std::atomic<bool>& stop);

} // namespace protocol
