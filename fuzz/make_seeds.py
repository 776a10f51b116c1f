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

def record(device, data, made=False):
    """One record of the dispatcher fuzzer: header (device, made, long form), length, bytes."""
    header = device | (4 if made else 0)
    if len(data) < 256:
        return bytes([header, len(data)]) + data
    n = len(data)
    return bytes([header | 0x08 | ((n % 16) << 4), n // 16]) + data


def link_op(conn, what, data):
    """One operation of the link fuzzer: 0 read, 1 made frame, 2 close, 3 stream split."""
    header = conn | (what << 2)
    if len(data) < 256:
        return bytes([header, len(data)]) + data
    n = len(data)
    return bytes([header | 0x10 | ((n % 8) << 5), n // 8]) + data


def udp_op(source, data):
    return bytes([source & 7, len(data)]) + data


def reply_text(text):
    return bytes([0, len(text)]) + text


AT_OK = frame(KEY, 0x50, 0x20, b"at+ipad=10.0.0.1\r\nOK\r\n")
REQUEST_V1 = escape(UPGRADE[0])
# The dispatcher's table index of a made frame's message (see DispatcherFuzz.cpp).
MADE_REPORT, MADE_AT, MADE_QUERY, MADE_UPGRADE = 2, 7, 4, 12
# Page mapping fuzzer: entry (2 bytes), language and edits, selection, stored value, 0xFF, typed text.
ENTRY = lambda i: i.to_bytes(2, "big")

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
    "fuzz-dispatcher": {
        "report-and-heartbeat": b"\x10" + record(0, REPORT) + record(1, HEARTBEAT),
        "alarm-in-pieces": b"\x11" + record(2, frame(KEY, 0x50, 0x14, ALARM)[:9])
        + record(2, frame(KEY, 0x50, 0x14, ALARM)[9:]),
        "at-answer-echo-on": b"\x14" + record(0, AT_OK) + record(0, b"at+show\r\n" + LISTING),
        "upgrade-v1": b"\x12" + record(3, REQUEST_V1) + record(3, escape(UPGRADE[1]))
        + record(3, escape(UPGRADE[2])) + record(3, escape(UPGRADE[3])) + record(3, escape(UPGRADE[4])),
        "made-frames": b"\x0f" + record(0, bytes([MADE_REPORT]) + IO_STATE, True)
        + record(1, bytes([MADE_QUERY]) + IO_TWO, True) + record(2, bytes([MADE_AT]) + b"OK\r\n", True)
        + record(3, bytes([MADE_UPGRADE]) + REQUEST_DATA, True),
        "udp-failing-sends": b"\xf0" + record(0, REPORT * 3) + record(0, frame(KEY, 0x50, 0x24)),
        "long-record": b"\x00" + record(1, (REPORT + b"garbage") * 60),
    },
    "fuzz-reply-buffer": {
        # append, wait for the listing, wait for OK
        "listing": reply_text(b"at+show\r\n") + reply_text(LISTING[:200])
        + bytes([4, 15, 2, 0x80 | 2]) + b"OK" + bytes([5, 3, 0, 1]),
        "echoed-ok": reply_text(b"at+smstext=TANK OK\r\n") + bytes([5, 2, 0, 1]) + reply_text(b"\r\nERROR\r\n")
        + bytes([5, 2, 0, 1]),
        "to-the-limit": bytes([2, 0x90, 0, 0x41]) + reply_text(b"\x00OK\r\n") + bytes([2, 0x30, 0, 0x42])
        + bytes([8 | 0]) + b"\x03abc" + bytes([3]) + bytes([4, 5, 4, 4]),
        "stop": bytes([6, 4, 19, 2, 0]) + bytes([6]),
    },
    "fuzz-link": {
        "register-report-close": link_op(0, 0, REGISTRATION) + link_op(0, 0, HEARTBEAT) + link_op(0, 0, REPORT)
        + link_op(0, 2, b""),
        "take-over": link_op(0, 0, REGISTRATION) + link_op(1, 0, REGISTRATION) + link_op(0, 0, REPORT)
        + link_op(1, 0, REPORT),
        "upgrade-login": link_op(2, 0, REQUEST_V1) + link_op(2, 0, escape(UPGRADE[1])),
        "refused-then-made": link_op(3, 0, b"GET / HTTP/1.0\r\n\r\n") + link_op(3, 1, bytes(40)),
        "stream": link_op(1, 3, bytes([0x80, 3, 0, 1, 2, 3, 0x80, 10, 0])) + link_op(1, 3, bytes(10)),
        "long-read": link_op(0, 0, REGISTRATION) + link_op(0, 0, REPORT * 50),
    },
    "fuzz-udp-datagrams": {
        "register-report-heartbeat": udp_op(0, REGISTRATION) + udp_op(0, REPORT) + udp_op(0, HEARTBEAT)
        + bytes([0x40, 5]),
        "moved-and-taken-over": udp_op(0, REGISTRATION) + udp_op(1, REGISTRATION) + udp_op(2, REPORT)
        + udp_op(1, frame(0x12345679, 0x50, 0x00, b"13900000000".ljust(20, b" "))) + bytes([0x40, 9]),
        "stranger-and-upgrade-login": udp_op(3, REPORT) + udp_op(4, REQUEST_V1) + bytes([0x40, 3]),
        "made-frames-and-silence": bytes([0x08, 20]) + bytes(20) + bytes([0x38, 40]) + bytes(40)
        + bytes([0x80, 31]) + bytes([0x18, 0]) + bytes([0x40, 9]),
        "long-and-send": udp_op(0, REGISTRATION) + bytes([0x30, 200]) + bytes(1800) + bytes([0xC0, 8])
        + bytes([0x12, 0x34, 0x56, 0x78, 1, 2, 3, 4]),
    },
    "fuzz-page-mapping": {
        "port-number": ENTRY(200) + bytes([0, 2]) + b"5001\xff5002",
        "gbk-text": ENTRY(240) + bytes([3, 2]) + "中文报警".encode("gbk") + b"\xff" + "报警".encode("utf-8"),
        "choice": ENTRY(3) + bytes([0, 2]) + b"2",
        "selection": ENTRY(130) + bytes([4, 5]) + b"1",
        "socket": ENTRY(180) + bytes([6, 2]) + b"11\xffx",
    },
    "fuzz-gbk": {
        "chinese": "远程配置：服务器IP地址".encode("gbk"),
        "mixed-bad": b"abc\x80\xff\xd6\xd0\xd6" + "文".encode("gbk") + b"?\\x41",
        "listing": LISTING.replace(b"door open", "门已打开".encode("gbk")),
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
