// Device frame primitives: escaping, the 8-bit sum and the frame check.
// Plain functions over the caller's buffers; no state, no allocation. Thread safe.
#pragma once

#include <cstdint>

// Room of the escaper's output when the caller gives none.
constexpr int kEscapeRoom = 4096;
// Work area of the frame check: a frame it accepts is at most this long unescaped.
constexpr int kFrameWorkArea = 1452;
// Shortest frame: header, checksum and flags without data.
constexpr int kMinFrameLength = 15;

constexpr uint8_t kFrameFlag = 0x7E;
constexpr uint8_t kFrameEscape = 0x7D;

// Escapes every byte but the first and the last; writes at most `room` bytes
// (never a half escape pair) and returns the number written.
int EscapeFrame(uint8_t out[], const uint8_t in[], int len, int room = kEscapeRoom);

// Undoes the escaping; returns the number of bytes written (at most len).
int UnescapeFrame(uint8_t out[], const uint8_t in[], int len);

// 8-bit sum of `len` bytes, carries dropped; 0 for len <= 0.
uint8_t ByteSum(const uint8_t data[], int len);

// frame holds the unescaped frame from the start flag through the data (len bytes):
// writes the checksum at index len and the end flag at len + 1.
void AppendChecksum(uint8_t frame[], int len);

// Unescaped length of a valid frame, copied to out; 0 for an invalid one.
int ValidateFrame(const uint8_t in[], int len, uint8_t out[], int room);

// 1 when `in` is a valid upgrade request frame (class 0x55, command 0x01, data >= 48), else 0.
int IsUpgradeLogin(const uint8_t in[], int len);
