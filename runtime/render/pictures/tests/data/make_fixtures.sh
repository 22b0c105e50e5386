#!/usr/bin/env bash
# Makes the picture fixtures of the decoder tests once, with Debian's tools (imagemagick,
# libjpeg-turbo-progs, gifsicle, icoutils, python3). The files are kept in the repository; the tests
# never run this script.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A 33 x 17 source with smooth and sharp detail in every channel.
convert -size 33x17 xc: -channel R -fx "i/w" -channel G -fx "j/h" -channel B -fx "((i*3+j*5)%11)/11" +channel "$tmp/src.ppm"
convert "$tmp/src.ppm" -colorspace Gray "$tmp/grey.pgm"

cjpeg -sample 2x2 -quality 85 "$tmp/src.ppm" > jpeg_420.jpg
cjpeg -sample 2x2 -quality 85 -restart 4B "$tmp/src.ppm" > jpeg_420_restart4.jpg
cjpeg -sample 1x1 -quality 90 "$tmp/src.ppm" > jpeg_444.jpg
cjpeg -grayscale -quality 85 "$tmp/grey.pgm" > jpeg_grey.jpg
cjpeg -sample 2x1 -quality 85 "$tmp/src.ppm" > jpeg_422.jpg
cjpeg -sample 2x2 -progressive "$tmp/src.ppm" > jpeg_progressive.jpg
# The same tables stored with 16-bit precision (cjpeg writes 16-bit tables only with values above
# 255, and then marks the frame as not baseline).
python3 - jpeg_420.jpg jpeg_dqt16.jpg <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
out, p = bytearray(data[:2]), 2
while p < len(data):
    marker, length = data[p + 1], int.from_bytes(data[p + 2:p + 4], 'big')
    segment = data[p:p + 2 + length]
    if marker == 0xDB:
        body, q, tables = segment[4:], 0, b''
        while q < len(body):
            tables += bytes([0x10 | (body[q] & 15)]) + b''.join(v.to_bytes(2, 'big') for v in body[q + 1:q + 65])
            q += 65
        segment = b'\xff\xdb' + (len(tables) + 2).to_bytes(2, 'big') + tables
    out += segment
    p += 2 + length
    if marker == 0xDA:
        out += data[p:]
        break
open(sys.argv[2], 'wb').write(out)
PY
# A comment segment, and an APP1 segment of 20000 bytes standing for a camera's thumbnail.
wrjpgcom -comment "made for the decoder tests" jpeg_420.jpg > "$tmp/com.jpg"
python3 - "$tmp/com.jpg" jpeg_app1_com.jpg <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
body = b'Exif\0\0' + bytes((i * 7) & 0xFF for i in range(20000 - 8))
app1 = b'\xff\xe1' + (len(body) + 2).to_bytes(2, 'big') + body
open(sys.argv[2], 'wb').write(data[:2] + app1 + data[2:])
PY

# GIFs: an 87a still, an interlaced 89a still, and a three-frame animation with delays 100, 100, 400 ms.
convert "$tmp/src.ppm" -colors 60 "$tmp/still.gif"
gifsicle --no-extensions "$tmp/still.gif" > gif_still.gif
gifsicle --interlace "$tmp/still.gif" > gif_interlaced.gif
convert -size 24x12 xc:navy -fill orange -draw "rectangle 2,2 9,9" "$tmp/f0.gif"
convert -size 24x12 xc:navy -fill orange -draw "rectangle 8,2 15,9" "$tmp/f1.gif"
convert -size 24x12 xc:navy -fill orange -draw "rectangle 14,2 21,9" "$tmp/f2.gif"
gifsicle --loopcount=0 -d10 "$tmp/f0.gif" -d10 "$tmp/f1.gif" -d40 "$tmp/f2.gif" > gif_animation.gif
# The same with each later frame stored as only what changed, over transparency.
gifsicle -O2 gif_animation.gif > gif_animation_optimized.gif

# BMPs of every bit count from the same source.
convert "$tmp/src.ppm" -type TrueColor BMP3:bmp_24.bmp
convert "$tmp/src.ppm" -colors 200 -type Palette -compress none BMP3:bmp_8.bmp
convert "$tmp/src.ppm" -colors 16 -type Palette -compress none BMP3:bmp_4.bmp
convert "$tmp/src.ppm" -colors 2 -type Palette BMP3:bmp_1.bmp
convert "$tmp/src.ppm" -define bmp:subtype=RGB555 BMP3:bmp_16.bmp
convert "$tmp/src.ppm" -alpha set -define bmp:format=bmp4 bmp_32_v4.bmp
# Forms ImageMagick does not write: 16-bit 5-5-5 without bit fields (from the 24-bit file), and the
# 8-bit file with a colour-used count of 16 over its 256 stored palette entries.
python3 - bmp_24.bmp bmp_8.bmp <<'PY'
import struct, sys
d = open(sys.argv[1], 'rb').read()
off, w, h = struct.unpack_from('<I', d, 10)[0], *struct.unpack_from('<ii', d, 18)
src_stride, dst_stride = (w * 3 + 3) & ~3, (w * 2 + 3) & ~3
rows = b''
for y in range(h):
    row = b''
    for x in range(w):
        b, g, r = d[off + y * src_stride + 3 * x: off + y * src_stride + 3 * x + 3]
        row += struct.pack('<H', ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3))
    rows += row + bytes(dst_stride - len(row))
info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 16, 0, len(rows), 0, 0, 0, 0)
open('bmp_16_555.bmp', 'wb').write(b'BM' + struct.pack('<IHHI', 54 + len(rows), 0, 0, 54) + info + rows)
e = bytearray(open(sys.argv[2], 'rb').read())
struct.pack_into('<I', e, 46, 16)
open('bmp_8_used16.bmp', 'wb').write(e)
PY

# An icon with a 16 x 16 4-bit, a 32 x 32 8-bit and a 32 x 32 32-bit entry, in that order.
convert -size 16x16 xc:red -colors 16 -type Palette PNG8:"$tmp/i16.png"
convert -size 32x32 xc:lime -fill blue -draw "rectangle 0,0 15,31" -type Palette PNG8:"$tmp/i32.png"
convert -size 32x32 xc:yellow -alpha set PNG32:"$tmp/i32a.png"
icotool -c -o icon_three.ico -b 4 "$tmp/i16.png" -b 8 "$tmp/i32.png" -b 32 "$tmp/i32a.png"

# A program file with two icon groups (101 and "MAINICON") built around the icon's images.
python3 make_pe_fixture.py icon_three.ico program_icons.exe

# ImageMagick's reading of each BMP, as 8-bit RGB, for the differential test of the BMP reader.
for f in bmp_1 bmp_4 bmp_8 bmp_16_555 bmp_24 bmp_32_v4; do
  convert "$f.bmp" -alpha off -depth 8 "rgb:$f.rgb"
done
