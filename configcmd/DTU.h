// CDTU: one remote device's configuration command set. Every command is an AT text
// carried in an AtCommand frame (class 0xD0, command 0x20) and sent through the one
// send path to the device key that SetDeviceKey gave. The sender only sends: the
// device's "OK", "ERROR" or listing arrives in its reply buffer, where the caller waits.
//
// Threads: SetDeviceKey on the owner's thread before any worker starts; every send and
// the parser may then run on any thread (the object is only read).
#pragma once

#include "configcmd/AtCommandSet.h"
#include "configcmd/ConfigTable.h"
#include "protocol/Messages.h"

#include <cstdint>
#include <string>

// Class and command of the AtCommand message, request and answer.
constexpr uint8_t kAtCommandClass = protocol::msgclass::kCommand;
constexpr uint8_t kAtAnswerClass = protocol::msgclass::kDevice;
constexpr uint8_t kAtCommandCode = protocol::msgcmd::kAtCommand;

// Buffers of the formatted AT texts: at most 254 characters, 354 for the administrator numbers.
constexpr int kAtTextRoom = 255;
constexpr int kAdminTextRoom = 355;

// The send path's shape: (device key, frame length, frame bytes) -> nonzero when sent.
using DeviceSendFunction = int (*)(uint32_t key, uint16_t length, const uint8_t* bytes);

class CDTU {
public:
    // Sends through the program's send path.
    CDTU();
    // Sends through `send` instead (tests look at the frames this way).
    explicit CDTU(DeviceSendFunction send);
    virtual ~CDTU();
    CDTU(const CDTU&) = delete;
    CDTU& operator=(const CDTU&) = delete;

    // Stores the key of the device all later sends go to. The owner passes a key that
    // DeviceIdToKey made from the device's ID text. Until the first call every send fails.
    void SetDeviceKey(uint32_t key);
    uint32_t GetDeviceKey() const { return key_; }
    bool HasDeviceKey() const { return hasKey_; }

    // Wraps `text` (up to its NUL, as typed: nothing is checked or added) into an
    // AtCommand frame whose device number comes from `idText`, and sends it to the
    // device key. Returns the send function's result; 0 without a key or when the text
    // is longer than a frame carries.
    int SendAtCommand(const std::string& idText, const char* text);

    // The constant commands: "at+show\r\n", "AT+RESET\r\n" (the integers are not used),
    // "at+ver\r\n", "at+factory\r\n". True when the send succeeded.
    bool SendShow(const std::string& idText);
    bool SendReset(const std::string& idText, int, int);
    bool SendVersionQuery(const std::string& idText);
    bool SendFactoryReset(const std::string& idText);

    // The setters. Each formats its command (AtCommandSet.h gives every format) and sends
    // it. False, with nothing sent, when the send fails, when a text value holds CR, LF
    // or NUL, or when the command would not fit its buffer.
#define TESSALY_DECLARE_SETTER(name, format, shape) bool name(const std::string& idText, TESSALY_AT_ARGS_##shape);
    TESSALY_AT_SETTERS(TESSALY_DECLARE_SETTER)
#undef TESSALY_DECLARE_SETTER
    // "AT+RTUSETADMINNO=%s\r\n", in a buffer of 355 bytes.
    bool SetAdminNumbers(const std::string& idText, const std::string& value);
    // Index -1: "at+dnssv2=%s\r\n"; 1 to 4: "at+dnssvr%d=%s\r\n"; otherwise "at+dnssvr=%s\r\n".
    bool SetDnsServer(const std::string& idText, const std::string& value, int index);

    // Resets all 425 items ("No Exist", present 0, number 422), then fills names and the
    // values found in `text` (a NUL-terminated listing). False when a value is longer
    // than 350 characters: the parse stops at that item. Reads no field of the object.
    static bool ParseConfigListing(const char* text, ConfigItem table[kConfigItemCount]);
    // The same parse, all or nothing: the listing is parsed into a scratch copy of `table`,
    // which replaces `table` only when the whole listing parsed. False (a value longer than
    // 350 characters) leaves `table` exactly as it was, so that no half-read listing can
    // pass for the device's settings. Reads no field of the object.
    static bool ParseWholeConfigListing(const char* text, ConfigItem table[kConfigItemCount]);

    // Cuts the value of item `item`'s line (which begins with the item's label): skips the
    // label and the blanks after it and drops the item's end characters. *valueLength
    // gets the value's length (negative when the line is shorter than what is dropped).
    // `out` (kConfigValueRoom bytes) receives the value and a NUL when the length is 0 to
    // 350, else it is left empty. Always true; an item outside 0 to 422 does nothing.
    static bool GetListingItemValue(const char* line, int lineLength, char* out, int* valueLength, int item);

private:
    bool SendText(const std::string& idText, const char* text);

    DeviceSendFunction send_;
    uint32_t key_ = 0;
    bool hasKey_ = false;
};

// Cuts a value out of a listing line: starts after the label's length, skips blanks
// (0x20) and takes the rest of the line less `drop` characters at its end. *valueLength
// gets that length (it may be negative or above 350); `out` (kConfigValueRoom bytes)
// receives the bytes and a NUL only when the length is 0 to 350, else it holds "".
void ExtractItemValue(const char* line, int lineLength, const char* label, char* out, int* valueLength,
                      int drop = 0);
