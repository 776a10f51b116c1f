#!/usr/bin/env python3
"""Draws the program's own images once: toolbar strips 132 (normal) and 131 (disabled),
ten 48-pixel buttons side by side with the key colour in the bottom-left pixel, and icon 128.
Run from anywhere: python3 resources/images/make_images.py"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
KEY = (255, 0, 255)
W, H, N = 48, 48, 10


def png(path, width, height, rows, alpha=False):
    raw = b"".join(b"\x00" + bytes(v for px in row for v in px) for row in rows)

    def chunk(kind, data):
        c = kind + data
        return struct.pack(">I", len(data)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)

    kind = 6 if alpha else 2
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, kind, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


class Canvas:
    def __init__(self, w, h, bg):
        self.w, self.h = w, h
        self.px = [[bg for _ in range(w)] for _ in range(h)]

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def disc(self, cx, cy, r, c, inner=0):
        for y in range(self.h):
            for x in range(self.w):
                d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                if inner <= d <= r:
                    self.put(x, y, c)

    def rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1):
            for x in range(x0, x1):
                self.put(x, y, c)

    def poly(self, pts, c):
        for y in range(self.h):
            for x in range(self.w):
                px, py, inside = x + 0.5, y + 0.5, False
                j = len(pts) - 1
                for i in range(len(pts)):
                    xi, yi = pts[i]
                    xj, yj = pts[j]
                    if (yi > py) != (yj > py) and px < (xj - xi) * (py - yi) / (yj - yi) + xi:
                        inside = not inside
                    j = i
                if inside:
                    self.put(x, y, c)

    def line(self, x0, y0, x1, y1, c, width=3):
        steps = int(max(abs(x1 - x0), abs(y1 - y0)) * 2) + 1
        for s in range(steps + 1):
            t = s / steps
            x, y = x0 + (x1 - x0) * t, y0 + (y1 - y0) * t
            for dy in range(-width // 2 + 1, width // 2 + 1):
                for dx in range(-width // 2 + 1, width // 2 + 1):
                    self.put(int(x + dx), int(y + dy), c)


def button(kind):
    c = Canvas(W, H, KEY)
    dark = (40, 40, 60)
    if kind == "start":
        c.disc(24, 24, 20, (34, 139, 34))
        c.poly([(18, 13), (18, 35), (36, 24)], (255, 255, 255))
    elif kind == "stop":
        c.disc(24, 24, 20, (200, 30, 30))
        c.rect(15, 15, 33, 33, (255, 255, 255))
    elif kind == "settings":
        c.disc(24, 24, 19, (90, 90, 110))
        for k in range(8):
            a = k * math.pi / 4
            c.line(24 + 14 * math.cos(a), 24 + 14 * math.sin(a), 24 + 21 * math.cos(a), 24 + 21 * math.sin(a), (90, 90, 110), 6)
        c.disc(24, 24, 7, KEY)
    elif kind == "remote":
        c.rect(20, 22, 28, 44, (70, 70, 90))
        c.disc(24, 16, 5, (30, 110, 200))
        for r in (11, 16):
            c.disc(24, 16, r, (30, 110, 200), r - 2)
        c.rect(0, 16, 48, 48, KEY)
        c.rect(20, 18, 28, 44, (70, 70, 90))
        c.rect(12, 40, 36, 45, dark)
    elif kind == "reset":
        c.disc(24, 24, 18, (230, 140, 20), 12)
        c.poly([(24, 24), (48, 10), (48, 24)], KEY)
        c.poly([(30, 4), (42, 16), (28, 18)], (230, 140, 20))
    elif kind == "clearlog":
        c.rect(10, 6, 34, 42, (245, 245, 245))
        for y in (13, 19, 25, 31):
            c.rect(14, y, 30, y + 2, (120, 120, 140))
        c.line(26, 26, 42, 42, (210, 30, 30), 5)
        c.line(42, 26, 26, 42, (210, 30, 30), 5)
    elif kind == "query":
        c.disc(20, 20, 14, (30, 110, 200), 9)
        c.disc(20, 20, 9, (200, 230, 255))
        c.line(30, 30, 42, 42, dark, 7)
    elif kind == "upgrade":
        c.poly([(24, 5), (42, 24), (31, 24), (31, 42), (17, 42), (17, 24), (6, 24)], (34, 160, 90))
    elif kind == "about":
        c.disc(24, 24, 20, (30, 110, 200))
        c.disc(24, 14, 3.5, (255, 255, 255))
        c.rect(21, 20, 27, 37, (255, 255, 255))
    elif kind == "exit":
        c.rect(12, 6, 30, 42, (140, 90, 50))
        c.rect(15, 9, 27, 39, (200, 160, 110))
        c.poly([(30, 24), (40, 16), (40, 21), (46, 21), (46, 27), (40, 27), (40, 32)], (200, 30, 30))
    # the bottom-left pixel carries the key colour
    c.put(0, H - 1, KEY)
    return c


def strip(disabled):
    kinds = ["start", "stop", "settings", "remote", "reset", "clearlog", "query", "upgrade", "about", "exit"]
    rows = [[None] * (W * N) for _ in range(H)]
    for i, k in enumerate(kinds):
        b = button(k)
        for y in range(H):
            for x in range(W):
                p = b.px[y][x]
                if disabled and p != KEY:
                    g = int(0.3 * p[0] + 0.59 * p[1] + 0.11 * p[2])
                    g = 150 + (g * 90) // 255
                    p = (g, g, g)
                rows[y][i * W + x] = p
    return rows


def icon():
    size = 48
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            d = math.hypot(x + 0.5 - 24, y + 0.5 - 24)
            if d > 22:
                row.append((0, 0, 0, 0))
            elif d > 19:
                row.append((20, 60, 120, 255))
            else:
                row.append((40, 120, 210, 255))
        rows.append(row)
    # a "T" over the disc
    for y in range(12, 17):
        for x in range(12, 36):
            rows[y][x] = (255, 255, 255, 255)
    for y in range(17, 37):
        for x in range(21, 27):
            rows[y][x] = (255, 255, 255, 255)
    return rows


png(os.path.join(HERE, "132.png"), W * N, H, strip(False))
png(os.path.join(HERE, "131.png"), W * N, H, strip(True))
png(os.path.join(HERE, "128.png"), 48, 48, icon(), alpha=True)
