#!/usr/bin/env python3
"""Makes a test MP3 for the radio: a few seconds of tones, encoded by lame.

    make_test_mp3.py OUT.mp3 [--seconds N] [--freq HZ] [--bitrate KBPS]
"""
import argparse
import math
import os
import struct
import subprocess
import sys
import tempfile
import wave


def main():
    p = argparse.ArgumentParser()
    p.add_argument("out")
    p.add_argument("--seconds", type=float, default=6.0)
    p.add_argument("--freq", type=float, default=440.0)
    p.add_argument("--bitrate", type=int, default=128)
    a = p.parse_args()
    rate = 44100
    frames = int(a.seconds * rate)
    fd, wav = tempfile.mkstemp(suffix=".wav")
    os.close(fd)
    try:
        with wave.open(wav, "wb") as w:
            w.setnchannels(2)
            w.setsampwidth(2)
            w.setframerate(rate)
            chunk = bytearray()
            for i in range(frames):
                # A tone that steps up every second, so the stream is not one flat note.
                f = a.freq * (1 + (i // rate) % 4 * 0.25)
                v = int(8000 * math.sin(2 * math.pi * f * i / rate))
                chunk += struct.pack("<hh", v, v)
            w.writeframes(bytes(chunk))
        subprocess.run(["lame", "--quiet", "-b", str(a.bitrate), "--cbr", wav, a.out], check=True)
    finally:
        os.unlink(wav)
    return 0


if __name__ == "__main__":
    sys.exit(main())
