// The first read of a device connection: registration, upgrade login or anything else,
// and the reply a registration gets. Plain functions over the caller's bytes; no state,
// no allocation, no sockets. Thread safe.
#pragma once

#include <cstdint>

namespace quaylink {

// Shortest first read that can register: the registration frame of 35 bytes.
constexpr int kRegistrationLength = 35;
// Length of the registration reply.
constexpr int kRegistrationReplyLength = 16;
// Name given to a device that logs in for an upgrade.
constexpr char kUpgradeStateName[] = "Upgrade State";

enum class FirstReadKind { Refused, Registration, UpgradeLogin };

struct FirstRead {
    FirstReadKind kind = FirstReadKind::Refused;
    uint32_t deviceKey = 0;                        // frame bytes 5..8, big-endian
    char name[20] = {};                            // NUL padded; no NUL at 20 characters
    uint8_t reply[kRegistrationReplyLength] = {};  // registration only
    int replyLength = 0;                           // 16 for a registration, else 0
};

// Classifies the first read of a connection (n bytes, still escaped). Thread safe.
FirstRead ClassifyFirstRead(const uint8_t* bytes, int n);

// Writes the 16-byte registration reply for the identity bytes id[0..3]. Thread safe.
void BuildRegistrationReply(const uint8_t id[4], uint8_t out[kRegistrationReplyLength]);

// 1 when a later read is a bare heartbeat (15 bytes, class 0x50, command 0x01). Thread safe.
bool IsBareHeartbeat(const uint8_t* bytes, int n);

} // namespace quaylink
