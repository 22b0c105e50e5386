#!/usr/bin/env bash
# Makes the real sound files the tests read, and records their durations as the tools measure them
# (soxi -D). Needs sox, lame and python3. Run from anywhere; writes into files/ beside this script.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/files"
mkdir -p "$out"
cd "$out"
rm -f durations.txt

sox -n -r 11025 -c 1 -b 8 -e unsigned-integer tone8m.wav synth 0.4 sine 440 vol 0.5
sox -n -r 22050 -c 2 -b 8 -e unsigned-integer tone8s.wav synth 0.3 sine 330 sine 550 vol 0.5
sox -n -r 22050 -c 1 -b 16 tone16m.wav synth 0.25 sine 660 vol 0.5
sox -n -r 22050 -c 2 -b 16 tone16s.wav synth 0.5 sine 440 sine 880 vol 0.5
sox -n -r 22050 -c 1 -e ima-adpcm ima.wav synth 0.3 sine 500 vol 0.5
for f in tone8m.wav tone8s.wav tone16m.wav tone16s.wav ima.wav; do
  echo "$f $(soxi -D "$f")" >> durations.txt
done

sox -n -r 22050 -c 1 -b 16 src22.wav synth 0.6 sine 440 vol 0.5
sox -n -r 44100 -c 2 -b 16 src44.wav synth 0.5 sine 440 sine 660 vol 0.5
lame --quiet -b 32 src22.wav tone22.mp3
lame --quiet -b 128 src44.wav tone44.mp3
# An MP3 is recorded with two durations: of the WAVE it was encoded from (soxi -D), and of its whole
# stream as a prober counts it (every audio frame walked, a Xing/Info frame left out, times the samples
# of a frame: 1152 for MPEG-1 layer III, 576 for MPEG-2 and 2.5). A decoder's length lies between.
python3 - src22.wav tone22.mp3 "$(soxi -D src22.wav)" src44.wav tone44.mp3 "$(soxi -D src44.wav)" >> durations.txt <<'PY'
import sys
rates = {3: (44100, 48000, 32000), 2: (22050, 24000, 16000), 0: (11025, 12000, 8000)}
kbps = {3: (0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320),
        2: (0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160)}
kbps[0] = kbps[2]
args = sys.argv[1:]
for i in range(0, len(args), 3):
    name, source = args[i + 1], float(args[i + 2])
    data = open(name, 'rb').read()
    at, frames, rate, per_frame = 0, 0, 0, 1152
    while at + 4 <= len(data):
        if data[at] != 0xFF or data[at + 1] & 0xE0 != 0xE0:
            at += 1
            continue
        version = (data[at + 1] >> 3) & 3
        rate = rates[version][(data[at + 2] >> 2) & 3]
        bitrate = kbps[version][data[at + 2] >> 4] * 1000
        padding = (data[at + 2] >> 1) & 1
        per_frame = 1152 if version == 3 else 576
        length = (144 if version == 3 else 72) * bitrate // rate + padding
        body = data[at + 4:at + 60]
        if frames == 0 and (b'Xing' in body or b'Info' in body):
            frames -= 1
        frames += 1
        at += length
    print(name, '%.6f' % source, '%.6f' % (frames * per_frame / rate))
PY
rm -f src22.wav src44.wav

# One second at 120 beats a minute: 480 ticks a beat, two beats, a note on each.
python3 - <<'PY'
import struct
def var(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, (n & 0x7F) | 0x80)
        n >>= 7
    return bytes(out)
events = b''
events += var(0) + b'\xFF\x51\x03' + (500000).to_bytes(3, 'big')
events += var(0) + b'\xC0\x00'
events += var(0) + b'\x90\x3C\x64' + var(480) + b'\x80\x3C\x40'
events += var(0) + b'\x90\x43\x64' + var(480) + b'\x80\x43\x40'
events += var(0) + b'\xFF\x2F\x00'
data = b'MThd' + struct.pack('>IHHH', 6, 0, 1, 480) + b'MTrk' + struct.pack('>I', len(events)) + events
open('beat.mid', 'wb').write(data)
PY
echo "beat.mid 1.000000" >> durations.txt
