// Per-device reply text and the waits of the remote-configuration threads.
// The receive thread appends what a device sends as reply text; a waiting thread empties
// the device's buffer BEFORE it sends its command, then polls copies of it. Every map
// operation takes the map's one lock for its own duration only; no lock is held while a
// thread sleeps. All functions are thread safe; the waits must not run on the UI thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/Clock.h"

namespace protocol {

// Most bytes a device's reply buffer holds.
constexpr int kReplyBufferSize = 36688;
// An append that would pass this length first drops the oldest kReplyDrop bytes.
constexpr int kReplyAppendLimit = 36684;
constexpr int kReplyDrop = 18384;

// Set by the remote-configuration dialog's Stop Load; ends WaitForListing.
extern std::atomic<uint8_t> StopFlag;

// Appends n bytes for the device, creating its buffer at its first reply text. When
// length + n passes 36684 the oldest 18384 bytes are dropped first (and, should that not
// make room, more of the oldest, so the buffer never passes 36688 and always ends with
// the newest bytes).
void AppendReply(uint32_t deviceKey, const uint8_t bytes[], int n);
// Empties the device's buffer (its storage is given back; the entry stays); a device
// without one stays without.
void ClearReply(uint32_t deviceKey);
// Removes the entries of departed devices: a device that comes back starts without
// one, as a new device does. Called by the receive thread.
void ReleaseReplies(const std::vector<uint32_t>& deviceKeys);
// Number of devices with an entry. For tests and diagnostics.
size_t ReplyBufferCount();
// The device's text with every zero byte turned into a blank; false (out emptied) when
// the device has never sent reply text.
bool CopyReply(uint32_t deviceKey, std::string& out);
// Current length (-1 without an entry). For tests and diagnostics.
int ReplyLength(uint32_t deviceKey);

// Where `line` stands in `text` as a reply line of its own, searching from `from`: at the
// start of the text or right after a LF, and followed by CR, LF or the end of the text;
// blanks around it on its line (zero bytes read as blanks) are passed over. An "OK" inside
// an echoed command ("at+sms=BOOK\r\n") or a listing value is no answer. npos when there
// is none, and for an empty `line`. Thread safe.
size_t FindReplyLine(std::string_view text, std::string_view line, size_t from = 0);

// Polls every 1000 ms (first look after 1000 ms) until `timeoutMs` has passed: 0 when
// `errorText` is a reply line (looked for first), 1 when `successText` is (FindReplyLine).
// 0 at time-out and at once when `successText` is empty. Does NOT empty the buffer: call
// ClearReply before sending the command, or use SendAndWaitForReply.
int WaitForReply(uint32_t deviceKey, std::string_view successText, std::string_view errorText,
                 int reserved, int timeoutMs, platform::IClock& clock = platform::SystemClock());

// Polls every 100 ms until `timeoutMs`: 1 when `firstText` is in the reply and after it
// `secondText` is a reply line (FindReplyLine); an empty text matches at once. -1 as soon
// as StopFlag is set (tested before every look), 0 at time-out. Does NOT empty the buffer
// (see SendAndWaitForListing).
int WaitForListing(uint32_t deviceKey, int timeoutMs, std::string_view firstText,
                   std::string_view secondText, platform::IClock& clock = platform::SystemClock());

// Empties the device's buffer, runs `send` (the command goes out), then WaitForReply.
// With an empty success text the command still goes out and 0 comes back at once,
// the buffer untouched.
int SendAndWaitForReply(uint32_t deviceKey, const std::function<void()>& send,
                        std::string_view successText, std::string_view errorText, int timeoutMs,
                        platform::IClock& clock = platform::SystemClock());

// Empties the device's buffer, runs `send`, then WaitForListing.
int SendAndWaitForListing(uint32_t deviceKey, const std::function<void()>& send, int timeoutMs,
                          std::string_view firstText, std::string_view secondText,
                          platform::IClock& clock = platform::SystemClock());

} // namespace protocol
