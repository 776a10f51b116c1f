#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora (fuzz/seeds/<target>/): real device frames and
texts as the devices send them. Run it again after changing it; the seeds are kept in
the repository."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def escape(frame):
    out = bytearray([frame[0]])
    for b in frame[1:-1]:
        if b == 0x7D:
            out += b"\x7d\x02"
        elif b == 0x7E:
            out += b"\x7d\x01"
        else:
            out.append(b)
    out.append(frame[-1])
    return bytes(out)


def unescaped(key, cls, cmd, data, version=2):
    body = bytearray()
    body += version.to_bytes(2, "big") + (len(data) + 8).to_bytes(2, "big")
    body += key.to_bytes(4, "big") + bytes([cls, cmd]) + len(data).to_bytes(2, "big") + bytes(data)
    return bytes([0x7E]) + bytes(body) + bytes([sum(body) & 0xFF, 0x7E])


def frame(key, cls, cmd, data=b"", version=2):
    return escape(unescaped(key, cls, cmd, data, version))


def u32(v):
    return (v & 0xFFFFFFFF).to_bytes(4, "big")


KEY = 0x12345678
T = 800000000
IO_STATE = bytes([7, 1, 1, 1, 1]) + u32(T) + bytes([1, 1, 1]) + u32(1234) + u32(T)
IO_TWO = (bytes([8, 2, 1, 2, 1]) + u32(T) + bytes([0]) + u32(T + 1) + bytes([3, 1, 1]) + u32(T)
          + bytes([2, 1, 2]) + u32(-5) + u32(T) + u32(70000) + u32(T + 2) + bytes([8, 1]) + u32(9) + u32(T))
ALARM = bytes([9, 1, 3]) + u32(4321) + u32(T)
REGISTRATION = frame(KEY, 0x50, 0x00, b"13800138000".ljust(20, b" "))
HEARTBEAT = frame(KEY, 0x50, 0x01)
REPORT = frame(KEY, 0x50, 0x10, IO_STATE)
REPORT_7E = frame(KEY, 0x50, 0x10, bytes([0x7E, 0, 0]))
REQUEST_DATA = bytes([1]) + u32(0) + bytes([0, 2]) + b"V1".ljust(40, b"\0") + bytes([0])
UPGRADE = [
    unescaped(KEY, 0x55, 0x01, REQUEST_DATA, 1),
    unescaped(KEY, 0x55, 0x02, bytes([1]), 1),
    unescaped(KEY, 0x55, 0x03, bytes([1, 0, 0]), 1),
    unescaped(KEY, 0x55, 0x03, bytes([4, 0, 1]), 1),
    unescaped(KEY, 0x55, 0x05, bytes([1]), 1),
    unescaped(KEY, 0x55, 0xFF, b"", 1),
]
LISTING = (b"Access Point Name:    cmnet\r\nTotal Servers    2\r\nServer's Ip    10.0.0.1\r\n"
           b"Server's Port    5001\r\nRtu input io1 enable:    1\r\nRtu input io2 alarm text:    door open\r\nOK\r\n")

SEEDS = {
    "fuzz-receive-ring": {
        "registration": b"\x00" + REGISTRATION,
        "heartbeat-report": b"\x11" + HEARTBEAT + REPORT,
        "escaped-number": b"\x22" + REPORT_7E + frame(KEY, 0x50, 0x14, ALARM),
        "lone-flags": b"\x33" + b"\x7e\x7e" + REPORT,
        "garbage-between": b"\x44" + b"abc" + REPORT + b"\x7d" + HEARTBEAT * 3,
    },
    "fuzz-upgrade-frame": dict(
        [("real-%d" % i, bytes([0x80 if i else 0]) + escape(f)) for i, f in enumerate(UPGRADE)]
        + [("made-%d" % i, bytes([1 | ([1, 2, 3, 5].index(f[10]) << 1) | 0x80]) + f)
           for i, f in enumerate(UPGRADE[:5])]),
    "fuzz-decode": {
        "report": b"\x00" + IO_STATE,
        "query-open": b"\x03" + IO_TWO,
        "alarm": b"\x00" + ALARM,
        "empty-report": b"\x01" + bytes([5, 0, 0]),
    },
    "fuzz-config-listing": {
        "listing": LISTING,
        "long-value": b"Access Point Name:    " + b"x" * 351 + b"\r\n",
        "short-line": b"Total Servers\r\nServer's Ip",
    },
}

for target, seeds in SEEDS.items():
    d = os.path.join(HERE, "seeds", target)
    os.makedirs(d, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(d, name), "wb") as f:
            f.write(data)
