// The device's AT configuration command set: every setter of CDTU with its command
// format and the shape of its arguments (after the ID text, which every setter takes
// first). Commands end in "\r\n", but eight end in "\r" alone, as the device expects.
//
// Shapes:
//   TEXT             (value text)              one "%s"
//   SIGNED           (int value)               one "%d"
//   UNSIGNED         (uint32_t value)          one "%u"
//   INDEXED_TEXT     (value text, int index)   the index is printed first
//   INDEXED_SIGNED   (int value, int index)    the index is printed first
//   CHANNEL_TEXT     (int channel, value text)
//   CHANNEL_SIGNED   (int channel, int value)
//   CHANNEL_UNSIGNED (int channel, uint32_t value)
// Item numbers in the comments are those of the configuration table that each setter writes.
#pragma once

#include <cstdint>
#include <string>

// The shape word in a TESSALY_AT_SETTERS row is pasted onto TESSALY_AT_ARGS_, so a new shape needs
// a macro here plus its TESSALY_AT_CHECK_ and TESSALY_AT_FORMAT_ partners in DTU.cpp, which use
// the parameter name `value`. Text holding CR, LF or NUL is refused before formatting; empty text
// passes. SetModbusAddress with "12" gives 13 + 2 + 2 = 17 characters, and its value may have at
// most 239 before the 254-character limit stops the send.
#define TESSALY_AT_ARGS_TEXT const std::string& value
// No range check follows: each int is printed as it is, so SetServerPort with -1 sends
// "at+port=-1\r\n". Limits have to be kept by the caller. An int prints as at most 11 characters,
// so these commands cannot outgrow their buffer.
#define TESSALY_AT_ARGS_SIGNED int value
// Pairs with "%u", so values above 2147483647 print as positive numbers. A negative int passed
// here converts without an error: -1 reaches SetAlarmContinueTime as 4294967295 and is sent as
// such.
#define TESSALY_AT_ARGS_UNSIGNED uint32_t value
// The value comes first in the call but second in the command, because
// TESSALY_AT_FORMAT_INDEXED_TEXT puts the index in front. SetSmsPhone with ("123", 4) gives
// "at+phone4=123\r", which writes item 89 + 4 = 93. The index is not checked: 0 would print
// "at+phone0=". SetDnsServer takes the same arguments but stays out of the list because its format
// depends on the index.
#define TESSALY_AT_ARGS_INDEXED_TEXT const std::string& value, int index
// Both arguments are ints, so the compiler accepts them in either order. SetServerPortN with
// (5000, 2) gives "at+port2=5000\r\n" for item 10 + 2 = 12; swapped, the same call would send
// "at+port5000=2\r\n".
#define TESSALY_AT_ARGS_INDEXED_SIGNED int value, int index
// Here the call order matches the printed order, unlike the indexed shapes. The item written is
// the first of the row's range plus channel - 1: SetInputAlarmText for channel 3 writes 138 + 2 =
// 140. The command's fixed part then takes 20 characters, which leaves 234 for the text; a longer
// one sends nothing and returns false.
#define TESSALY_AT_ARGS_CHANNEL_TEXT int channel, const std::string& value
// The channel is printed unchecked, so keeping it to 1-8, or 1-5 for SetSocketFunction, is up to
// the caller. SetAdcAlarmEnable with (2, 1) gives "AT+RTUADCLRMEN2=1\r\n" and writes item 258 + 1
// = 259. As with INDEXED_SIGNED, two swapped ints still compile, but the order is the opposite
// one: channel first.
#define TESSALY_AT_ARGS_CHANNEL_SIGNED int channel, int value
// The format must hold "%d" for the channel and then "%u" for the value, as in SetAdcFullVoltage
// and SetAdcZeroVoltage. FormatAt carries the printf format attribute, so the compiler can warn
// when a row's format and shape disagree; at run time a mismatch would be undefined behaviour.
#define TESSALY_AT_ARGS_CHANNEL_UNSIGNED int channel, uint32_t value

// X(name, format, shape) for every setter but SetAdminNumbers and SetDnsServer.
#define TESSALY_AT_SETTERS(X)                                                   \
    /* one value */                                                             \
    X(SetServerCount, "at+svrcnt=%s\r\n", TEXT)                         /* 4 */ \
    X(SetServerIp, "at+ipad=%s\r\n", TEXT)                              /* 5 */ \
    X(SetServerPort, "at+port=%d\r\n", SIGNED)                         /* 10 */ \
    X(SetSecondaryServerIp, "at+ipsec=%s\r\n", TEXT)                   /* 15 */ \
    X(SetSecondaryServerPort, "at+ptsec=%d\r\n", SIGNED)               /* 16 */ \
    X(SetModbusMode, "AT+MBMODE=%d\r\n", SIGNED)                       /* 83 */ \
    X(SetModbusAddress, "at+mbaddress=%s\r\n", TEXT)                   /* 84 */ \
    X(SetSmsHex, "at+hexsms=%d\r", SIGNED)                             /* 94 */ \
    X(SetSmsBackup, "AT+OPENSMSBCKP=%d\r", SIGNED)                     /* 95 */ \
    X(SetRtuWorkMode, "AT+RTUWRKMDE=%d\r\n", SIGNED)                  /* 314 */ \
    X(SetCounterEnable, "AT+RTUCOUNTEREN=%d\r\n", SIGNED)             /* 393 */ \
    X(SetCounterAlarmEnable, "AT+RTUCOUNTERLRMREN=%d\r\n", SIGNED)    /* 394 */ \
    X(SetCounterAlarmText, "AT+RTUCOUNTERLRMTXT=%s\r\n", TEXT)        /* 395 */ \
    X(SetCounterAlarmNumbers, "AT+RTUCOUNTERSETLRMNO=%s\r\n", TEXT)   /* 396 */ \
    X(SetCounterUpperValue, "AT+RTUCOUNTERUPVAL=%s\r\n", TEXT)        /* 397 */ \
    X(SetReportEnable, "AT+RTUREPORTEN=%d\r\n", SIGNED)               /* 398 */ \
    X(SetReportTime, "AT+RTUREPORTTIME=%d\r\n", SIGNED)               /* 399 */ \
    X(SetSaveEnable, "AT+RTUSAVEEN=%d\r\n", SIGNED)                   /* 400 */ \
    X(SetSaveTime, "AT+RTUSAVETIME=%d\r\n", SIGNED)                   /* 401 */ \
    X(SetCounterValue, "AT+RTUCOUNTERVAL=%s\r\n", TEXT)               /* 418 */ \
    X(SetCounterWay, "AT+RTUCOUNTERWAY=%d\r", SIGNED)                 /* 419 */ \
    X(SetAlarmUploadType, "AT+RTULRMUPLOADE=%d\r", SIGNED)            /* 420 */ \
    X(SetAlarmContinueTime, "AT+RTULRMTIME=%u\r", UNSIGNED)           /* 421 */ \
    X(SetAlarmUploadNumber, "AT+RTULRMNUM=%d\r", SIGNED)              /* 422 */ \
    X(SetRtcTime, "AT+EXCCLK=%s\r", TEXT)            /* the device clock text */ \
    /* indexed: index 1-4 */                                                    \
    X(SetServerIpN, "at+ipad%d=%s\r\n", INDEXED_TEXT)                 /* 6-9 */ \
    X(SetServerPortN, "at+port%d=%d\r\n", INDEXED_SIGNED)           /* 11-14 */ \
    X(SetSmsPhone, "at+phone%d=%s\r", INDEXED_TEXT)                 /* 90-93 */ \
    /* per channel: channels 1-8, sockets 1-5 */                                \
    X(SetInputEnable, "AT+RTUINIOEN%d=%d\r\n", CHANNEL_SIGNED)             /* 98-105 */ \
    X(SetInputModbusCorrespond, "AT+RTUINIOMB%d=%d\r\n", CHANNEL_SIGNED)  /* 106-113 */ \
    X(SetInputZeroOp, "AT+RTUINIOZERO%d=%d\r\n", CHANNEL_SIGNED)          /* 114-121 */ \
    X(SetInputAlarmEnable, "AT+RTUINIOLRMEN%d=%d\r\n", CHANNEL_SIGNED)    /* 122-129 */ \
    X(SetInputAlarmOp, "AT+RTUINIOLRMOP%d=%d\r\n", CHANNEL_SIGNED)        /* 130-137 */ \
    X(SetInputAlarmText, "AT+RTUINIOLRMTXT%d=%s\r\n", CHANNEL_TEXT)       /* 138-145 */ \
    X(SetInputAlarmNumbers, "AT+RTUINIOSETLRMNO%d=%s\r\n", CHANNEL_TEXT)  /* 146-153 */ \
    X(SetOutputEnable, "AT+RTUOUTIOEN%d=%d\r\n", CHANNEL_SIGNED)          /* 154-161 */ \
    X(SetOutputOneOp, "AT+RTUOUTIOONE%d=%d\r\n", CHANNEL_SIGNED)          /* 162-169 */ \
    X(SetOutputZeroOp, "AT+RTUOUTIOZERO%d=%d\r\n", CHANNEL_SIGNED)        /* 170-177 */ \
    X(SetOutputOneFreq, "AT+RTUOUTIOONEFREQ%d=%d\r\n", CHANNEL_SIGNED)    /* 178-185 */ \
    X(SetOutputZeroFreq, "AT+RTUOUTIOZEROFREQ%d=%d\r\n", CHANNEL_SIGNED)  /* 186-193 */ \
    X(SetOutputDefaultValue, "AT+RTUOUTIODEFVAL%d=%d\r\n", CHANNEL_SIGNED) /* 194-201 */ \
    X(SetAdcEnable, "AT+RTUADCEN%d=%d\r\n", CHANNEL_SIGNED)               /* 202-209 */ \
    X(SetAdcDecimal, "AT+RTUADCDECIMAL%d=%d\r\n", CHANNEL_SIGNED)         /* 210-217 */ \
    X(SetAdcFullValue, "AT+RTUADCFULLVAL%d=%s\r\n", CHANNEL_TEXT)         /* 218-225 */ \
    X(SetAdcZeroValue, "AT+RTUADCZEROVAL%d=%s\r\n", CHANNEL_TEXT)         /* 226-233 */ \
    X(SetAdcInputType, "AT+RTUADCINTYPE%d=%d\r\n", CHANNEL_SIGNED)        /* 234-241 */ \
    X(SetAdcFullVoltage, "AT+RTUADCFULLVORA%d=%u\r\n", CHANNEL_UNSIGNED)  /* 242-249 */ \
    X(SetAdcZeroVoltage, "AT+RTUADCZEROVORA%d=%u\r\n", CHANNEL_UNSIGNED)  /* 250-257 */ \
    X(SetAdcAlarmEnable, "AT+RTUADCLRMEN%d=%d\r\n", CHANNEL_SIGNED)       /* 258-265 */ \
    X(SetAdcGetTime, "AT+RTUADCTIME%d=%d\r\n", CHANNEL_SIGNED)            /* 266-273 */ \
    X(SetAdcLowerValue, "AT+RTUADCLOWERVAL%d=%s\r\n", CHANNEL_TEXT)       /* 274-281 */ \
    X(SetAdcUpperValue, "AT+RTUADCUPPERVAL%d=%s\r\n", CHANNEL_TEXT)       /* 282-289 */ \
    X(SetAdcAlarmOp, "AT+RTUADCLRMOP%d=%d\r\n", CHANNEL_SIGNED)           /* 290-297 */ \
    X(SetAdcAlarmText, "AT+RTUADCLRMTXT%d=%s\r\n", CHANNEL_TEXT)          /* 298-305 */ \
    X(SetAdcAlarmNumbers, "AT+RTUADCSETLRMNO%d=%s\r\n", CHANNEL_TEXT)     /* 306-313 */ \
    X(SetSocketFunction, "AT+SOCKETFUN%d=%d\r\n", CHANNEL_SIGNED)         /* 316-320 */ \
    X(SetInputModbusEnable, "AT+RTUINIOMBEN%d=%d\r\n", CHANNEL_SIGNED)    /* 321-328 */ \
    X(SetInputCollectFunction, "AT+RTUINIOFUN%d=%d\r\n", CHANNEL_SIGNED)  /* 329-336 */ \
    X(SetInputGetTime, "AT+RTUINIOTIME%d=%d\r\n", CHANNEL_SIGNED)         /* 337-344 */ \
    X(SetInputReportEnable, "AT+RTUINIOREPORTEN%d=%d\r\n", CHANNEL_SIGNED) /* 345-352 */ \
    X(SetInputSaveEnable, "AT+RTUINIOSAVEEN%d=%d\r\n", CHANNEL_SIGNED)    /* 353-360 */ \
    X(SetAdcModbusEnable, "AT+RTUADCMBEN%d=%d\r\n", CHANNEL_SIGNED)       /* 361-368 */ \
    X(SetAdcCollectFunction, "AT+RTUADCFUN%d=%d\r\n", CHANNEL_SIGNED)     /* 369-376 */ \
    X(SetAdcReportEnable, "AT+RTUADCREPORTEN%d=%d\r\n", CHANNEL_SIGNED)   /* 377-384 */ \
    X(SetAdcSaveEnable, "AT+RTUADCSAVEEN%d=%d\r\n", CHANNEL_SIGNED)       /* 385-392 */ \
    X(SetInputSaveAddress, "AT+RTUINIOSAVEADDR%d=%d\r\n", CHANNEL_SIGNED) /* 402-409 */ \
    X(SetAdcSaveAddress, "AT+RTUADCSAVEADDR%d=%d\r\n", CHANNEL_SIGNED)    /* 410-417 */ \
    /* commands that no configuration item uses */                             \
    X(AddAdminNumber, "AT+RTUADDADMINNO=%s\r\n", TEXT)                          \
    X(DeleteAdminNumber, "AT+RTUDELADMINNO=%s\r\n", TEXT)                       \
    X(ClearSaveAddress, "AT+RTUCLRSAVEADDR=%d\r\n", SIGNED)                     \
    X(SetWorkMode, "at+mode=%s\r\n", TEXT)                                      \
    X(SetModemId, "at+idnt=%s\r\n", TEXT)                                       \
    X(SetModemPhone, "at+phon=%s\r\n", TEXT)                                    \
    X(SetControlPhone, "at+ctrlno=%s\r\n", TEXT)                                \
    X(SetNoReceiveMinutes, "AT+DTUNORECMINU=%d\r\n", SIGNED)                    \
    X(SetDisconnectTriggerMode, "AT+ISTRIGMODE=%d\r\n", SIGNED)
