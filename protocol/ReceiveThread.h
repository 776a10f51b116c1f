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
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/sys/FlatMap.h"
#include "protocol/Decode.h"
#include "protocol/DeviceId.h"
#include "protocol/DeviceTable.h"
#include "protocol/Display.h"
#include "protocol/Frame.h"

namespace protocol {

// The per-device tables as the receive thread last counted them.
struct DeviceEntryCounts {
    uint64_t devices = 0;   // devices followed: a record came since they last departed
    uint64_t rings = 0;     // of them, those with a partial frame waiting in their ring
    uint64_t replies = 0;   // entries of ReplyBufferMap
    uint64_t ioStates = 0;  // entries of IoStateMap
    uint64_t sessions = 0;  // entries of UpgradeSessionMap
    uint64_t sighting = 0;  // the last sighting taken, with every release it called for
};

// Dispatches the records of the data service. Frames that arrive in pieces are
// reassembled per device and never mixed with another device's bytes: a device has a
// receive ring of its own while a partial frame waits in it; records that leave nothing
// behind pass through one spare ring.
//
// Departures: a device is followed from its first record. It departs when a refresh
// takes it off-line and no record of it came since the sighting before, or when
// OfflineSeconds have passed since it was last seen (a record, or shown on-line by a
// refresh), as when it closed its connection and is no longer listed. A departed
// device's ring, reply text, I/O state and upgrade session are released; one that comes
// back starts as a new one does. The refresh hands its sightings over with PostSighting;
// the receive thread takes them between records and releases a bounded batch per turn.
//
// Used by one thread at a time (the receive thread), but for PostSighting and Entries;
// the object outlives service stops, and so do its tables.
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

    // Hands over what a refresh saw; a sighting not yet taken is replaced by the newer
    // one. Never waits (a short lock around a move). Returns the sighting's number (1, 2,
    // ...). Thread safe: called on the refresh's thread.
    uint64_t PostSighting(DeviceSighting sighting);

    // Between records: takes the posted sighting, if any, and releases at most
    // kReleasesPerTurn departed devices. Cheap when there is nothing to do.
    void TakeSighting();
    static constexpr size_t kReleasesPerTurn = 64;

    // The counts as published when the last sighting and its releases were done.
    // Thread safe.
    DeviceEntryCounts Entries() const;

    // Number of devices that have a ring of their own.
    size_t RingCount() const { return ringCount_; }

private:
    struct Current;
    // What the dispatcher keeps of a device between its records.
    struct Device {
        std::unique_ptr<ReceiveRing> ring;  // only while a partial frame waits
        int64_t lastSeen = 0;               // time of the sighting that last saw it
        bool seen = false;                  // a record came since the last sighting
        bool departing = false;             // waits in departing_ to be released
        DeviceIdBcd bcd{};                  // the identity bytes of its frames
    };
    void DispatchSpan(const Current& rec, const uint8_t span[], int spanLength);
    void DispatchFrame(const Current& rec, uint8_t cls, uint8_t cmd, uint8_t d[], int n);
    void Answer(const Current& rec, uint8_t cls, uint8_t cmd, const uint8_t d[], int n);
    void ApplySighting(const DeviceSighting& sighting);
    void Depart(uint32_t key, Device& device);
    void ReleaseDeparted();
    void PublishEntries();

    IDisplay& display_;
    Link link_;
    platform::FlatMap<uint32_t, Device> devices_;
    std::unique_ptr<ReceiveRing> spare_;
    size_t ringCount_ = 0;
    std::vector<uint32_t> departing_;
    size_t releasedSinceTrim_ = 0;
    uint64_t appliedSighting_ = 0;

    // The hand-over from the refresh.
    std::mutex sightingLock_;
    std::optional<DeviceSighting> postedSighting_;
    uint64_t postedNumber_ = 0;
    std::atomic<bool> sightingWaiting_{false};

    struct PublishedCounts {
        std::atomic<uint64_t> devices{0}, rings{0}, replies{0}, ioStates{0}, sessions{0}, sighting{0};
    } published_;

    // Buffers reused for every span.
    uint8_t span_[ReceiveRing::kMaxSpan];
    uint8_t data_[kParseDataBuffer + 1] = {};
    size_t dataWritten_ = 0;  // bytes of data_ that may be other than 0
    // The record every I/O state is decoded into.
    IoStateRecord ioState_;
};

// The thread routine: while ServiceRunning is 1 and `stop` is not set, lets `dispatcher`
// take a posted sighting, takes one record per turn (ServiceGetNextData) and hands it to
// `dispatcher`; sleeps 1 ms only when no record was available. Returns 1 when it finds the service stopped at the top of its
// loop. Runs on its own thread.
int ReceiveThread(ReceiveDispatcher& dispatcher, const std::atomic<bool>& stop);

} // namespace protocol
