#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the built-in ring sound: a two-tone telephone warble, rung twice.

RIFF WAVE, PCM, mono, 11025 samples per second, 8 bits per sample, 0.9 s. Played in a
loop it gives the familiar "ring-ring" cadence. The output depends on nothing but this
script, so the committed PHONE.wav can be checked against it.

Usage: make_phone_wav.py [output.wav]   (default: PHONE.wav beside this script)
"""

import math
import os
import sys
import wave

RATE = 11025
LENGTH = 0.9  # seconds
LOW, HIGH = 784.0, 988.0  # G5 and B5: a bright but soft major third
WARBLE = 16.0  # tone changes per second
BURSTS = ((0.00, 0.35), (0.45, 0.80))  # seconds; the rest is the pause between rings
EDGE = 0.008  # seconds of fade at each burst's ends, so they start and stop without a click
LEVEL = 0.7  # of full scale


def envelope(t):
    for start, end in BURSTS:
        if start <= t < end:
            edge = min(t - start, end - t)
            if edge >= EDGE:
                return 1.0
            return 0.5 - 0.5 * math.cos(math.pi * edge / EDGE)
    return 0.0


def samples():
    count = round(LENGTH * RATE)
    phase = 0.0
    for n in range(count):
        t = n / RATE
        frequency = HIGH if int(t * WARBLE * 2) % 2 else LOW
        # The phase runs on across tone changes, so the warble itself does not click.
        phase += 2.0 * math.pi * frequency / RATE
        tone = 0.8 * math.sin(phase) + 0.2 * math.sin(2.0 * phase)
        value = 128 + round(127 * LEVEL * envelope(t) * tone)
        yield max(0, min(255, value))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "PHONE.wav")
    with wave.open(output, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(1)  # 8-bit PCM is unsigned, silence at 128
        out.setframerate(RATE)
        out.writeframes(bytes(samples()))


if __name__ == "__main__":
    main()
