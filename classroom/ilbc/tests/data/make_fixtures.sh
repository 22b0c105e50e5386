#!/usr/bin/env bash
# Makes the codec's test signals: 8 kHz mono signed 16-bit little-endian raw files. A developer tool
# (needs espeak-ng and sox); the outputs are committed, so the tests never run it.
set -euo pipefail
cd "$(dirname "$0")"
speak() {  # voice, text, output
  espeak-ng -v "$1" -s 150 -w /tmp/ilbc_fixture.wav "$2"
  sox /tmp/ilbc_fixture.wav -r 8000 -c 1 -b 16 -e signed-integer -t raw "$3" trim 0 3.2 norm -3
}
speak en-us "Please open your book to page twelve and read the first sentence aloud." speech_male.raw
speak en-us+f3 "Good morning everyone, today we will practise asking questions politely." speech_female.raw
sox -n -r 8000 -c 1 -b 16 -e signed-integer -t raw sweep.raw synth 2 sine 100-3800 vol 0.5
sox -n -r 8000 -c 1 -b 16 -e signed-integer -t raw silence.raw trim 0 1
rm -f /tmp/ilbc_fixture.wav
