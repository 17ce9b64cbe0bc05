#!/usr/bin/env python3
"""Writes resources/fallback-ringtone.caf: a two-tone chime, 16-bit mono linear PCM in a
Core Audio Format file (about 2 s at 22050 Hz)."""
import math
import os
import struct

RATE = 22050
TONES = [(880.0, 0.35), (0.0, 0.1), (660.0, 0.35), (0.0, 0.1), (880.0, 0.35), (0.0, 0.1),
         (660.0, 0.35), (0.0, 0.3)]

samples = bytearray()
for freq, seconds in TONES:
    n = int(RATE * seconds)
    for i in range(n):
        # Short fades at both ends keep the tone free of clicks.
        env = min(1.0, i / (0.01 * RATE), (n - i) / (0.02 * RATE))
        v = 0.5 * env * math.sin(2 * math.pi * freq * i / RATE) if freq else 0.0
        samples += struct.pack('<h', int(v * 32767))

desc = struct.pack('>d4sIIIII', float(RATE), b'lpcm', 2, 2, 1, 1, 16)  # flags 2: little endian
out = bytearray(b'caff' + struct.pack('>HH', 1, 0))
out += b'desc' + struct.pack('>q', len(desc)) + desc
out += b'data' + struct.pack('>q', 4 + len(samples)) + struct.pack('>I', 0) + samples
path = os.path.join(os.path.dirname(__file__), '..', 'resources', 'fallback-ringtone.caf')
with open(path, 'wb') as f:
    f.write(out)
