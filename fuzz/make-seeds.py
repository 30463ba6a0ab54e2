#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

Each seed is a small, well-formed or nearly well-formed input that leads its target into one
branch of its parser; the fuzzers mutate from there. Run it again after changing a seed here.
The seeds of fuzz_rdrasm are text: `rdr disasm` of the render-file seeds, and
every-directive.txt, written by hand.
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "corpus")


def u16(v):
    return struct.pack("<H", v & 0xFFFF)


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def write(target, name, data):
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# Render files -----------------------------------------------------------------------------


def palette():
    out = u16(0x300) + u16(256)
    for i in range(256):
        out += bytes([((i >> 5) & 7) * 255 // 7, ((i >> 2) & 7) * 255 // 7, (i & 3) * 85, 0])
    return out + bytes(4)


def render_file(width, height, commands, fmt=0x31):
    if fmt == 0x31:
        preamble = u16(fmt) + u16(0)
    elif fmt == 0x30:
        preamble = u16(fmt) + u16(0) + u16(0)
    else:
        preamble = u16(fmt)
    header = u16(0) + u16(width) + u16(height) + bytes(8)
    return preamble + header + palette() + commands


def set_color(slot, colour):
    return u16(0) + u32((slot << 28) | colour)


def set_brush(b):
    return u16(1) + u32(b)


def set_pen(p):
    return u16(3) + u32(p)


def fill_paper():
    return u16(4) + u32(0)


def set_density(d):
    return u16(5) + u32(d)


def stroke(points, count=None):
    n = len(points) if count is None else count
    out = u16(2) + u32(n)
    for x, y in points:
        out += u16(x) + u16(y)
    return out


def pressure(x, p):
    return (x & 0x0FFF) | (p << 12)


def render_seeds():
    t = "renderfile"
    write(t, "plain-every-command",
          render_file(600, 400,
                      set_color(0, 0x0080FF) + set_pen(1) + set_density(4) +
                      stroke([(10, 10), (120, 40), (200, 200)]) + set_brush(2) +
                      set_color(1, 0x402000) + set_color(2, 0x00FF00) +
                      stroke([(300, 100), (320, 300)]) + u16(77) + fill_paper() +
                      set_brush(3) + stroke([(50, 350), (550, 350)]) + set_brush(4) +
                      set_pen(4) + stroke([(400, 20), (420, 60), (380, 90)])))
    write(t, "pressure-strokes",
          render_file(640, 480,
                      set_pen(0) + set_color(0, 0x000000) +
                      stroke([(100, 100), (pressure(140, 3), 120), (pressure(180, 9), 160),
                              (pressure(220, 15), 170)]) + set_brush(0) +
                      stroke([(300, 300), (pressure(310, 12), 340)]),
                      fmt=0x30))
    write(t, "other-format-word",
          render_file(320, 200, stroke([(5, 5), (60, 70)]), fmt=0x1234))
    write(t, "odd-strokes",
          render_file(640, 480,
                      stroke([(10, 10)], count=0) + stroke([(20, 20)], count=1) +
                      stroke([(30, 30)], count=-5) + stroke([(2000, 5000), (1025, 1024)]) +
                      set_pen(0xFFFFFFFF) + set_density(0) + set_brush(99) +
                      stroke([(40, 40), (80, 80)])))
    write(t, "stroke-past-the-end",
          render_file(640, 480, set_brush(1) + stroke([(100, 100), (200, 150)], count=100000)))
    write(t, "big-picture",
          render_file(1024, 1024, set_density(-3) + stroke([(0, 0), (1024, 1024), (0, 1024)])))
    write(t, "cut-in-the-palette", render_file(640, 480, b"")[:600])
    # The start of a real drawing: its strokes as the tools make them.
    with open(os.path.join(HERE, "..", "data", "splash.rdr"), "rb") as f:
        write(t, "splash-head", f.read(4096))
    write(t, "colour-slots",
          render_file(100, 80,
                      set_color(3, 0xFFFFFF) + set_color(15, 0x123456) + set_color(1, 0xABCDEF) +
                      set_brush(2) + stroke([(1, 1), (99, 79)])))


# state.dat --------------------------------------------------------------------------------

DRAWING = b"$ROOT/drawing.rdr"  # the drawing fuzz_statedat puts in its scratch folder
COMMANDS = 4 + 14 + 1032  # where its commands start
WIDTH, HEIGHT = 64, 48


def state_header(path=DRAWING, read_pos=COMMANDS, pen=(10, 12), brush=2, pen_size=1,
                 colours=(0x020000FF, 0x02402000, 0x02FFFFFF), pixels=WIDTH * HEIGHT, choice=0):
    name = path + b"\0" * (260 - len(path)) if len(path) < 260 else path[:260]
    return (name + struct.pack("<iiiii", read_pos, pen[0], pen[1], brush, pen_size) +
            struct.pack("<III", *colours) + u32(pixels) + u32(choice))


def run(count, colour):
    return struct.pack("<iI", -count, colour)


def statedat_seeds():
    t = "statedat"
    n = WIDTH * HEIGHT
    canvas = run(n - 5, 0xFFFFFF) + u32(0x5A5A5A) + u32(0x0000FF) + run(3, 0x00FF00)
    for choice in range(8):
        write(t, "canvas-choice-%d" % choice, state_header(choice=choice) + canvas)
    # The next command of the drawing's first stroke, and a position inside it.
    write(t, "resume-at-the-second-stroke", state_header(read_pos=COMMANDS + 30) + canvas)
    write(t, "resume-inside-a-stroke", state_header(read_pos=COMMANDS + 20) + canvas)
    write(t, "resume-past-the-end", state_header(read_pos=100000) + canvas)
    write(t, "resume-before-the-start", state_header(read_pos=-8) + canvas)
    write(t, "resume-far-before-the-start", state_header(read_pos=-318766054) + canvas)
    write(t, "too-many-pixels", state_header() + run(n, 0xFFFFFF) + run(7, 0))
    write(t, "too-few-pixels", state_header(choice=5) + u32(3) + run(2, 8))
    write(t, "run-without-colour", state_header() + run(n - 1, 0x112233) + struct.pack("<i", -4))
    write(t, "partial-word", state_header() + run(n, 0xFFFFFF) + b"\x01\x02")
    write(t, "other-mode", state_header(pixels=640 * 480) + run(640 * 480, 0xFFFFFF))
    write(t, "missing-drawing", state_header(path=b"$ROOT/gone.rdr") + canvas)
    write(t, "path-without-end", state_header(path=b"x" * 260) + canvas)
    write(t, "header-cut-short", state_header()[:150])
    write(t, "odd-pen", state_header(pen=(-100000, 1 << 30), brush=-1, pen_size=77) + canvas)


# Random.lst -------------------------------------------------------------------------------


def name_length(n):
    if n < 0xFF:
        return bytes([n])
    if n < 0xFFFE:
        return b"\xFF" + u16(n)
    return b"\xFF\xFF\xFF" + u32(n)


def record(name, drawn):
    return name_length(len(name)) + name + u32(drawn)


def wide_record(text, drawn):
    units = text.encode("utf-16-le")
    return b"\xFF" + u16(0xFFFE) + name_length(len(units) // 2) + units + u32(drawn)


def randomlst_seeds():
    t = "randomlst"
    write(t, "one-drawn", u32(1) + record(b"a.rdr", 1))
    write(t, "all-drawn",
          u32(3) + record(b"a.rdr", 1) + record(b"b.rdr", 7) + record(b"third.rdr", 1))
    write(t, "mixed-and-unknown",
          u32(4) + record(b"b.rdr", 1) + record(b"gone.rdr", 1) + record(b"A.RDR", 1) +
          record(b"third.rdr", 0))
    write(t, "empty-list", u32(0))
    write(t, "long-name", u32(1) + record(b"n" * 300 + b".rdr", 1))
    write(t, "wide-name", u32(2) + wide_record("b.rdr", 1) + wide_record("\u00e9t\u00e9.rdr", 1))
    write(t, "count-beyond-records", u32(50) + record(b"a.rdr", 1))
    write(t, "cut-in-a-name", (u32(1) + record(b"third.rdr", 1))[:8])
    write(t, "huge-count", u32(0xFFFFFFFF) + record(b"a.rdr", 1))


# Bitmaps ----------------------------------------------------------------------------------


def dib(width, height, bits, core=False, top_down=False, colours=None, clr_used=0, masks=None,
        header_size=40):
    """masks (red, green, blue) make a bit-field bitmap: after a 40-byte header, or inside a
    larger one."""
    if colours is None:
        colours = [(i * 37 & 255, i * 91 & 255, i * 13 & 255) for i in range(1 << bits)] \
            if bits <= 8 else []
    stride = (width * bits + 31) // 32 * 4
    rows = bytes((x * 7 + y * 3) & 255 for y in range(height) for x in range(stride))
    if core:
        header = struct.pack("<IHHHH", 12, width, height, 1, bits)
        table = b"".join(bytes([b, g, r]) for r, g, b in colours)
    else:
        header = struct.pack("<IiiHHIIiiII", header_size, width, -height if top_down else height,
                             1, bits, 0 if masks is None else 3, len(rows), 2835, 2835,
                             clr_used, 0)
        if masks is not None:
            header += struct.pack("<III", *masks)
        header += bytes(max(0, header_size - len(header)))
        table = b"".join(bytes([b, g, r, 0]) for r, g, b in colours)
    return header + table + rows


def bitmap_file(packed):
    header_size = struct.unpack("<I", packed[:4])[0]
    return b"BM" + u32(14 + len(packed)) + u32(0) + u32(14 + header_size) + packed


def bitmap_seeds():
    t = "bitmap"
    write(t, "8bit", bitmap_file(dib(9, 5, 8)))
    write(t, "8bit-few-colours", bitmap_file(dib(6, 4, 8, colours=[(255, 0, 0)] * 3, clr_used=3)))
    write(t, "4bit-top-down", bitmap_file(dib(7, 3, 4, top_down=True)))
    write(t, "1bit", bitmap_file(dib(17, 4, 1)))
    write(t, "24bit", bitmap_file(dib(5, 5, 24)))
    write(t, "core-header", bitmap_file(dib(6, 6, 8, core=True)))
    write(t, "packed-8bit", dib(12, 2, 8))
    write(t, "preview-strip-cut", bitmap_file(dib(600, 112, 8))[:2000])
    write(t, "not-a-bitmap", b"BX" + bytes(30))
    write(t, "16bit", bitmap_file(dib(7, 3, 16)))
    write(t, "16bit-565", bitmap_file(dib(5, 4, 16, masks=(0xF800, 0x07E0, 0x001F))))
    write(t, "32bit-top-down", bitmap_file(dib(4, 3, 32, top_down=True)))
    write(t, "32bit-fifth-header",
          bitmap_file(dib(3, 5, 32, masks=(0xFF, 0xFF00, 0xFF0000), header_size=124)))


# Vellium.ini ------------------------------------------------------------------------------


def profile_seeds():
    t = "profile"
    write(t, "typical",
          b"[Configuration]\nDataPath=/home/user/Drawings/\nDebug=1\n"
          b"DisplayMode=640x480 - 256 Colors\nAllFiles=Disabled\nRandomOrder=0\nHideHand=0\n"
          b"IgnoreMouse=1\nDelay=30\nMagic=10\nSpeed=75\nHandSpeed=60\nResumeDrawing=0\n\n"
          b"[Selected Files]\nDraw1=a.rdr\nDraw2=b.rdr\nDraw3=\n")
    write(t, "hand-edited",
          b"; my settings\r\n  [ configuration ]  \r\n delay = \"45\" \r\nMAGIC=-3\r\n"
          b"speed=+12abc\r\nHandSpeed=4294967297\r\n[Configuration]\r\nDelay=9\r\n"
          b"Debug='1'\r\n[selected files]\r\ndraw1 =  spaced name.rdr  \r\n")
    write(t, "cr-only-and-no-end",
          b"[Configuration]\rDataPath=C:\\Drawings\\\rDisplayMode=800x600 - High Color (16 bit)")
    write(t, "no-sections", b"Delay=5\n=\n[\n]\nkey without equals\n[Configuration\n")
    write(t, "empty", b"")
    write(t, "long-value", b"[Configuration]\nDataPath=" + b"d" * 400 + b"\n")
    write(t, "nul-inside", b"[Configuration]\nDebug=1\0junk\nDelay=7\n")


def main():
    render_seeds()
    statedat_seeds()
    randomlst_seeds()
    bitmap_seeds()
    profile_seeds()
    return 0


if __name__ == "__main__":
    sys.exit(main())
