#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora into fuzz/corpus/<name>/.

Every seed is small and made here from first principles (BMP and PNG
written byte by byte, LZO1X streams coded by hand), so the corpus can be
rebuilt and checked: `fuzz/make_corpus.py` rewrites the files it owns and
leaves any other file (findings kept as regression inputs) alone.
"""
import os
import struct
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def put(target, name, data):
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("latin-1")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# ---- BMP -----------------------------------------------------------------

def bmp(width, height, bits, rows, palette=b"", info_size=40, compression=0, masks=b"", top_down=False):
    """rows: bottom-up list of packed row bytes (padding added here)."""
    row_bytes = (bits * width + 31) // 32 * 4
    body = b"".join(r + b"\0" * (row_bytes - len(r)) for r in rows)
    info = struct.pack("<IiiHHIIiiII", info_size, width, -height if top_down else height, 1, bits,
                       compression, len(body), 2835, 2835, len(palette) // 4, 0)
    info += masks if info_size >= 52 else b""
    info += b"\0" * (info_size - len(info))
    extra = masks if info_size < 52 else b""
    offset = 14 + len(info) + len(extra) + len(palette)
    head = b"BM" + struct.pack("<IHHI", offset + len(body), 0, 0, offset)
    return head + info + extra + palette + body


def bmp_seeds():
    grey = b"".join(struct.pack("BBBB", v, v, v, 0) for v in (0, 255))
    put("bmp", "1bit-8x2.bmp", bmp(8, 2, 1, [b"\xA5", b"\x3C"], grey))
    pal16 = b"".join(struct.pack("BBBB", 16 * i, 255 - 16 * i, 8 * i, 0) for i in range(16))
    put("bmp", "4bit-3x3.bmp", bmp(3, 3, 4, [b"\x01\x20", b"\x34\x50", b"\xF0\xE0"], pal16))
    pal4 = b"".join(struct.pack("BBBB", b, g, r, 0) for r, g, b in ((255, 0, 255), (0, 0, 0), (255, 255, 255), (9, 99, 199)))
    put("bmp", "8bit-4x2-short-palette.bmp", bmp(4, 2, 8, [b"\x00\x01\x02\x03", b"\x03\x02\x01\xFF"], pal4))
    put("bmp", "24bit-3x2.bmp", bmp(3, 2, 24, [b"\xFF\x00\xFF" + b"\x00\x00\xFF" + b"\x00\xFF\x00",
                                                b"\xFF\x00\x00" + b"\x10\x20\x30" + b"\xFF\xFF\xFF"]))
    put("bmp", "24bit-2x2-top-down.bmp", bmp(2, 2, 24, [b"\x01\x02\x03\x04\x05\x06", b"\x07\x08\x09\x0A\x0B\x0C"],
                                             top_down=True))
    masks = struct.pack("<III", 0xFF0000, 0xFF00, 0xFF)
    put("bmp", "32bit-2x2-masks.bmp", bmp(2, 2, 32, [b"\x01\x02\x03\x04" * 2, b"\xFF\x00\xFF\x00" * 2],
                                          compression=3, masks=masks))
    put("bmp", "32bit-1x1-v5.bmp", bmp(1, 1, 32, [b"\x10\x20\x30\x40"], info_size=124, compression=3,
                                       masks=masks))
    pal256 = b"".join(struct.pack("BBBB", i, 255 - i, i ^ 0x55, 0) for i in range(256))
    put("bmp", "8bit-2x2-full-palette.bmp", bmp(2, 2, 8, [b"\x00\xFF", b"\x80\x7F"], pal256))
    # More palette than 2^bits entries: the rest is not read.
    put("bmp", "1bit-8x1-long-palette.bmp", bmp(8, 1, 1, [b"\x5A"], grey * 3))
    put("bmp", "truncated.bmp", bmp(4, 4, 24, [b"\x00" * 12] * 4)[:70])


# ---- PNG -----------------------------------------------------------------

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png(width, height, depth, colour, rows, extra=b"", interlace=0):
    head = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace))
    raw = b"".join(b"\0" + r for r in rows)
    return head + extra + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def png_seeds(target):
    put(target, "grey-2x2.png", png(2, 2, 8, 0, [b"\x00\xFF", b"\x80\x40"]))
    put(target, "rgb-3x2.png", png(3, 2, 8, 2, [b"\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF", b"\x01\x02\x03" * 3]))
    put(target, "rgba-2x2.png", png(2, 2, 8, 6, [b"\x10\x20\x30\x00\xFF\xFF\xFF\xFF", b"\x00\x00\x00\x80" * 2]))
    plte = chunk(b"PLTE", b"\x00\x00\x00\xFF\x00\xFF\xFF\xFF\xFF\x20\x40\x60")
    trns = chunk(b"tRNS", b"\x00\xFF")
    put(target, "palette-2bit-tRNS-4x2.png", png(4, 2, 2, 3, [b"\x1B", b"\xE4"], plte + trns))
    put(target, "grey-1bit-8x1.png", png(8, 1, 1, 0, [b"\xA5"]))
    put(target, "rgb16-1x1.png", png(1, 1, 16, 2, [b"\x12\x34\x56\x78\x9A\xBC"]))
    put(target, "grey-alpha-1x2.png", png(1, 2, 8, 4, [b"\x10\x80", b"\xF0\x00"]))
    # Interlaced 1 x 1: only the first of the seven passes holds a pixel.
    put(target, "rgb-interlaced-1x1.png", png(1, 1, 8, 2, [b"\x40\x50\x60"], interlace=1))


# ---- Fonts ---------------------------------------------------------------

def font_seeds():
    # 128 x 64, 1 bit: 16 by 8 cells of 8 x 8, each cell a box.
    cell_rows = [0xFF, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0xFF]
    rows = [bytes([cell_rows[(63 - y) % 8]] * 16) for y in range(64)]
    grey = b"\0\0\0\0\xFF\xFF\xFF\0"
    put("font", "boxes-128x64.bmp", bmp(128, 64, 1, rows, grey))
    # 16 x 32, 256 glyphs of 1 x 2 (narrower than high), 8-bit grey PNG.
    put("font", "tiny-256-16x32.png", png(16, 32, 8, 0, [bytes((x * 16 + y) & 0xFF for x in range(16)) for y in range(32)]))
    # 32 x 16, 24 bits, with the key colour (magenta) in it.
    put("font", "keyed-32x16.bmp", bmp(32, 16, 24, [(b"\xFF\x00\xFF" if y % 2 else b"\xFF\xFF\xFF") * 32 for y in range(16)]))
    put("font", "rgba-16x8.png", png(16, 8, 8, 6, [b"\xFF\xFF\xFF\xFF\x00\x00\x00\x00" * 8] * 8))


# ---- Packed archives -----------------------------------------------------

def lzo_literals(data):
    """An LZO1X stream holding `data` as one literal run (1 to 238 bytes)."""
    assert 1 <= len(data) <= 238
    return bytes([17 + len(data)]) + data + b"\x11\x00\x00"


# "abc", then a match of 9 bytes 3 back: "abcabcabcabc".
LZO_WITH_MATCH = b"\x14abc\x27\x08\x00\x11\x00\x00"


def block(raw, stream):
    return struct.pack("<I", raw) + stream


def archive(entries, negative=False):
    """entries: (name, stored block). Data first, then the directory, then the trailer."""
    data = b""
    places = []
    for name, stored in entries:
        places.append((name, len(data), len(stored)))
        data += stored
    directory = len(data)
    listing = b""
    total = directory + sum(1 + len(n) + 8 for n, _, _ in places) + 1 + 7
    for name, offset, size in places:
        if negative:
            offset -= total
        listing += bytes([len(name)]) + name + struct.pack("<ii", offset, size)
    listing += b"\0"
    d = directory - total if negative else directory
    return data + listing + b"sbX" + struct.pack("<i", d)


def wanted(name, body):
    """The archive target's input: the length of the name asked for, the name, the archive."""
    return bytes([len(name)]) + name + body


def archive_seeds():
    hello = block(5, lzo_literals(b"hello"))
    match = block(12, LZO_WITH_MATCH)
    put("archive", "one-entry", wanted(b"a.txt", archive([(b"a.txt", hello)])))
    put("archive", "second-entry-other-case", wanted(b"GFX.BMP", archive([(b"a.txt", hello), (b"gfx.bmp", match)])))
    put("archive", "offsets-from-end", wanted(b"b", archive([(b"b", match)], negative=True)))
    put("archive", "unsafe-name", wanted(b"..", archive([(b"..", hello), (b"x/y", hello)])))
    put("archive", "not-found", wanted(b"z", archive([(b"a", hello)])))
    put("archive", "empty-entry", wanted(b"e", archive([(b"e", block(0, b"\x11\x00\x00"))])))
    put("archive", "no-trailer", wanted(b"a", b"not an archive at all"))
    # Bit 6 of the first byte: a caller's buffer too small for the path; bit 7: a string result.
    put("archive", "small-buffer", bytes([0x40 | 1]) + b"a" + archive([(b"a", hello)]))
    put("archive", "string-result", bytes([0x80 | 1]) + b"a" + archive([(b"a", hello)]))


def codec_seeds():
    put("pack_codec", "literals", block(5, lzo_literals(b"hello")))
    put("pack_codec", "match", block(12, LZO_WITH_MATCH))
    put("pack_codec", "empty", block(0, b"\x11\x00\x00"))
    put("pack_codec", "short-output", block(4, lzo_literals(b"hello")))
    put("pack_codec", "long-literals", block(200, lzo_literals(bytes(range(200)))))
    put("pack_codec", "truncated", block(12, LZO_WITH_MATCH[:6]))


# ---- Text readers --------------------------------------------------------

def text_seeds():
    put("ini", "plain.ini", "[game]\r\nname=solitaire\r\nlevel = 3\r\n\r\n[sound]\r\nvolume=80\r\n")
    put("ini", "layout.ini", "; comment\n  [ Video ]  \nwidth =  320 \t\nheight=\n=nokey\n[]\nk=v\n[dup]\na=1\n[DUP]\na=2\n[\nx=y\n")
    put("ini", "no-newline.ini", "[s]\nkey=value with spaces")
    put("ini", "long-line.ini", "[s]\nk=" + "v" * 300 + "\n")
    put("ini", "nul-and-controls.ini", "[s]\nk=a\0b\nj=c\x01\x02\r\n[t]]\nm=\x7f\n")
    lines = "first\r\nsecond\n\nfourth \t\r\n  \r\nlast"
    put("line_file", "mixed-ends.txt", lines)
    put("line_file", "numbers.txt", "12\r\n3.5e2x\r\n-.25\r\n")
    put("line_file", "long-line.txt", "a\r\n" + "x" * 1100 + "\r\n")
    put("line_file", "many-lines.txt", "".join("%d\n" % i for i in range(260)))
    put("line_file", "nul.txt", "ab\0cd\r\nef\r\n")
    put("line_file", "empty.txt", "")
    put("line_file", "lone-cr.txt", "a\r\rb\r")
    for i, text in enumerate(["12abc", " -3.5e2x", ".5", "0x1A", "inf", "-nan", "1e308", "1e309", "-0",
                              "123456789012", "4.9e-324", "0.00001234567891", "9999999999.5", "", "abc",
                              "0x1.8p3", "  +7.", "1e-5"]):
        put("number", "n%02d" % i, text)
    put("text_split", "spaces", b"\x01 " + b"  the quick  brown fox ")
    put("text_split", "two-delimiters", b"\x02,;" + b"a,b;;c,,")
    put("text_split", "no-delimiters", b"\x00" + b"one word")
    put("text_split", "only-delimiters", b"\x01-" + b"----")
    put("text_split", "high-bytes", b"\x03\xff\x80\x01" + b"x\xffy\x80\x80z\x01")
    put("input_script", "readme", "# from frame 10 on, hold A; from frame 12 on, hold nothing\n10 a\n12\n"
                                  "# three frames later, hold stick right and R\n+3 right r\n")
    put("input_script", "all-buttons", "0 up up-left left down-left down down-right right up-right start select\n"
                                       "+1 l r a b x y vol-up vol-down click\n+0 none\n281474976710656 A\n")
    put("input_script", "bad-order", "10 a\n5 b\n")
    put("input_script", "bad-button", "0 jump\n")
    put("input_script", "crlf", "0 a\r\n+2 b\r\n")
    for i, text in enumerate(["all", "1,5,10-20", " 3 - 4 , 7 ", "", "0", "5-2", "1,,2",
                              "999999999999999999", "1-999999999999999999", "x"]):
        put("frame_list", "f%02d" % i, text)


def statistics_bytes(wins, losses, minutes, seconds):
    digits = "%05d%05d%02d%02d" % (wins, losses, minutes, seconds)
    first = bytes(ord(c) + 59 for c in digits)
    return first + bytes(b + 81 for b in first)


def game_seeds():
    put("statistics", "valid", statistics_bytes(12, 3, 4, 56))
    put("statistics", "zeros", statistics_bytes(0, 0, 0, 0))
    put("statistics", "largest", statistics_bytes(99999, 99999, 99, 99))
    bad = bytearray(statistics_bytes(1, 2, 3, 4))
    bad[20] ^= 1
    put("statistics", "bad-check", bytes(bad))
    put("statistics", "short", statistics_bytes(1, 2, 3, 4)[:27])
    nondigit = bytes([ord("a") + 59] * 14)
    put("statistics", "not-digits", nondigit + bytes(b + 81 for b in nondigit))
    # File channels: the plan byte (two bits a read), then the file.
    put("file_channel", "lines", b"\x00" + b"one\r\ntwo\nthree")
    put("file_channel", "numbers", b"\x55" + b"12\r\n-3.5\r\nx\r\n")
    put("file_channel", "binary", b"\xAA" + struct.pack(">d", 1.0)[::-1] + b"\x01\x02\x03")
    put("file_channel", "mixed", b"\xE4" + b"line\n" + bytes(range(40)) + b"\n" + b"y" * 1500 + b"\nend")
    put("file_channel", "empty-lines", b"\x00" + b"\n\r\n\n")


# ---- 3D object and world files ------------------------------------------

def object_seeds():
    """Object and world files that a load refuses for what they would cost or
    because they are no regular files (the other seeds of these targets are
    kept as they were found)."""
    # Faces without corners in 1000 frames: too big once the frame count is read.
    put("kvq_text", "frames-times-faces", "KVQA 1.0 0 1100 " + "0 0 0 0 " * 1100 + "1000")
    # One triangle in 600 frames, each read and counted: refused part way through.
    put("kvq_text", "frames-read-past-budget", "KVQA 1.0 0 1 0 0 0 3 0 0 1 0 2 0 600\n" + "3 0 0 0 1 0 0 0 1 0\n" * 600)
    # A colour table and pairs without frames: counted, and small enough to load.
    put("kvq_binary", "tables-without-frames",
        struct.pack("<I", 0x00C6B317) + struct.pack("<d", 1.02) + struct.pack("<III", 0, 300, 300)
        + struct.pack("<I", 0x00FDFDFD) * 300 + struct.pack("<ff", 0.5, 0.5) * 300)
    # The target writes the world into its folder after the signature: a mesh
    # named "/dev/zero" through the folder, and one mesh listed many times.
    put("world_file", "device-by-relative-name", "\n[objects]\ncount=2\n1=../../dev/zero\n2=a.kvq\n")
    put("world_file", "one-mesh-many-times", "\n[objects]\ncount=40\n" + "".join("%d=b.kvq\n" % k for k in range(1, 41)))


def world_seeds():
    # The target puts ";KVW" in front and offers t.bmp, a.kvq and b.kvq.
    put("world_file", "textures_past_the_bound",
        "\n[textures]\ncount=600\n" + "".join("%d=t.bmp\n" % k for k in range(1, 601)))
    meshes = "".join("%d=%s\n%dta=%d\n%dTB=-%d\n" % (k, "b.kvq" if k % 50 == 0 else "none.kvq", k, k % 3, k, k % 2)
                     for k in range(1, 301))
    put("world_file", "many_keys", "\n[Objects]\ncount=300\n" + meshes + "1ta=9\n[objects]\n2ta=9\n")


if __name__ == "__main__":
    bmp_seeds()
    png_seeds("png")
    font_seeds()
    archive_seeds()
    codec_seeds()
    text_seeds()
    game_seeds()
    object_seeds()
    world_seeds()
