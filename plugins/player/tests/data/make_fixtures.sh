#!/usr/bin/env bash
# Makes the lesson files the player tests pack: a 100-second MP3 at the mixer's rate (22050 Hz, so
# nothing is resampled) and a 300 x 150 picture. Needs sox, lame and ImageMagick's convert.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
mkdir -p "$here/lesson"
cd "$here/lesson"
sox -n -r 22050 -c 1 -b 16 tone.wav synth 100 sine 440 vol 0.5
lame --quiet -b 8 --resample 22.05 -m m tone.wav 1.mp3
# The length of the WAVE it was made from, and of its whole stream (every audio frame, a Xing/Info frame
# left out, 576 samples a frame at 22050 Hz): what a decoder that keeps the encoder's padding reads.
python3 - "$(soxi -D tone.wav)" > durations.txt <<'PY'
import sys
data = open('1.mp3', 'rb').read()
kbps = (0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160)
at, frames, first = 0, 0, True
while at + 4 <= len(data):
    if data[at] != 0xFF or data[at + 1] & 0xE0 != 0xE0:
        at += 1
        continue
    size = 72000 * kbps[data[at + 2] >> 4] // 22050 + ((data[at + 2] >> 1) & 1)
    if not (first and (b'Xing' in data[at:at + size] or b'Info' in data[at:at + size])):
        frames += 1
    first = False
    at += max(size, 1)
print('1.mp3 %s %.6f' % (sys.argv[1], frames * 576 / 22050))
PY
rm -f tone.wav
convert -size 300x150 xc:'#3366cc' pic1.jpg
