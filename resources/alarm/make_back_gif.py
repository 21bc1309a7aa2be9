#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes BACK.gif, the shape of the alarm window, from its row spans.

The picture is 270 x 100 pixels with two colours: black (index 0) is the window, white
(index 1, marked transparent) is cut away. Each row holds one black span.

    make_back_gif.py [OUTPUT]          write the picture (default: BACK.gif beside this script)
    make_back_gif.py --check FILE      exit 1 unless FILE holds exactly what would be written
"""

import os
import struct
import sys

WIDTH = 270
HEIGHT = 100

# The rounded upper corners: the first black column of rows 0 to 24.
CORNER = [25, 21, 18, 16, 14, 13, 11, 10, 9, 8, 7, 6, 6, 5, 4, 4, 3, 3, 2, 2, 2, 1, 1, 1, 1]

# The tab under the button: (first row, last row, first black column, first white column).
TAB = [
    (82, 88, 150, 236),
    (89, 90, 151, 235),
    (91, 92, 152, 234),
    (93, 94, 153, 233),
    (95, 95, 154, 232),
    (96, 96, 155, 231),
    (97, 97, 157, 229),
    (98, 98, 159, 227),
    (99, 99, 161, 225),
]


def row_spans():
    """The black span of every row as (first black column, first white column after it)."""
    spans = []
    for y in range(25):
        spans.append((CORNER[y], WIDTH - CORNER[y]))
    for _ in range(25, 57):
        spans.append((0, WIDTH))
    for k in range(25):
        spans.append(spans[24 - k])
    for first, last, left, right in TAB:
        for _ in range(first, last + 1):
            spans.append((left, right))
    assert len(spans) == HEIGHT
    return spans


def pixels():
    data = bytearray()
    for left, right in row_spans():
        data += bytes(0 if left <= x < right else 1 for x in range(WIDTH))
    return bytes(data)


def lzw_compress(data, min_code_size):
    """GIF's variable-width LZW, codes packed least significant bit first."""
    clear = 1 << min_code_size
    end = clear + 1
    out = bytearray()
    bit_buffer = 0
    bit_count = 0

    def emit(code, size):
        nonlocal bit_buffer, bit_count
        bit_buffer |= code << bit_count
        bit_count += size
        while bit_count >= 8:
            out.append(bit_buffer & 0xFF)
            bit_buffer >>= 8
            bit_count -= 8

    def reset():
        return {(None, i): i for i in range(clear)}, end + 1, min_code_size + 1

    table, next_code, code_size = reset()
    emit(clear, code_size)
    prefix = None
    for value in data:
        key = (prefix, value)
        if prefix is None:
            prefix = table[key]
            continue
        if key in table:
            prefix = table[key]
            continue
        emit(prefix, code_size)
        if next_code < 4096:
            table[key] = next_code
            next_code += 1
            # The reader widens its codes one entry later than the writer adds them.
            if next_code > (1 << code_size) and code_size < 12:
                code_size += 1
        else:
            emit(clear, code_size)
            table, next_code, code_size = reset()
        prefix = value
    if prefix is not None:
        emit(prefix, code_size)
    emit(end, code_size)
    if bit_count:
        out.append(bit_buffer & 0xFF)
    return bytes(out)


def sub_blocks(data):
    out = bytearray()
    for start in range(0, len(data), 255):
        chunk = data[start:start + 255]
        out.append(len(chunk))
        out += chunk
    out.append(0)
    return bytes(out)


def gif_bytes():
    out = bytearray(b"GIF89a")
    # Logical screen: a global table of two colours, background index 0, square pixels.
    out += struct.pack("<HHBBB", WIDTH, HEIGHT, 0x80, 0, 0)
    out += bytes([0, 0, 0, 255, 255, 255])
    # Graphic control extension: index 1 is transparent.
    out += bytes([0x21, 0xF9, 4, 0x01, 0, 0, 1, 0])
    # One image at 0, 0, not interlaced, no local table.
    out += struct.pack("<BHHHHB", 0x2C, 0, 0, WIDTH, HEIGHT, 0)
    min_code_size = 2
    out.append(min_code_size)
    out += sub_blocks(lzw_compress(pixels(), min_code_size))
    out.append(0x3B)
    return bytes(out)


def main(argv):
    if len(argv) == 3 and argv[1] == "--check":
        with open(argv[2], "rb") as f:
            same = f.read() == gif_bytes()
        if not same:
            print(f"{argv[2]} differs from what {os.path.basename(argv[0])} writes",
                  file=sys.stderr)
        return 0 if same else 1
    if len(argv) > 2:
        print(__doc__, file=sys.stderr)
        return 2
    target = argv[1] if len(argv) == 2 else os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                         "BACK.gif")
    with open(target, "wb") as f:
        f.write(gif_bytes())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
