#!/usr/bin/env python3
"""Builds a small 32-bit program file whose only section holds resources: the images of an icon file
as RT_ICON 1, 2, 3, the group "MAINICON" (icons 3 and 1) and the group 101 (icons 1, 2, 3)."""
import struct
import sys

ico = open(sys.argv[1], 'rb').read()
_, _, count = struct.unpack_from('<HHH', ico, 0)
entries = []
for i in range(count):
    w, h, colours, res, planes, bits, size, offset = struct.unpack_from('<BBBBHHII', ico, 6 + 16 * i)
    entries.append(((w, h, colours, res, planes, bits, size), ico[offset:offset + size]))

def group(ids):
    out = struct.pack('<HHH', 0, 1, len(ids))
    for i in ids:
        (w, h, colours, res, planes, bits, size), _ = entries[i - 1]
        out += struct.pack('<BBBBHHIH', w, h, colours, res, planes, bits, size, i)
    return out

icons = [(i + 1, e[1]) for i, e in enumerate(entries)]
groups = [('MAINICON', group([3, 1])), (101, group([1, 2, 3]))]
SECTION_RVA = 0x1000

# Directory tables: root (2 types), type RT_ICON (n ids), type RT_GROUP_ICON (1 name + 1 id), then one
# language directory per resource, then the name string, then data entries, then the data.
def directory(named, ids):
    return struct.pack('<IIHHHH', 0, 0, 0, 0, named, ids)

n_icons = len(icons)
root_off = 0
icon_type_off = root_off + 16 + 2 * 8
group_type_off = icon_type_off + 16 + n_icons * 8
lang_off = group_type_off + 16 + 2 * 8
n_res = n_icons + len(groups)
string_off = lang_off + n_res * (16 + 8)
name = 'MAINICON'.encode('utf-16-le')
data_entry_off = string_off + 2 + len(name)
data_entry_off = (data_entry_off + 3) & ~3
data_off = data_entry_off + n_res * 16

blobs = [b for _, b in icons] + [b for _, b in groups]
positions = []
pos = data_off
for b in blobs:
    positions.append(pos)
    pos += (len(b) + 3) & ~3
total = pos

out = bytearray(total)
out[root_off:root_off + 16] = directory(0, 2)
struct.pack_into('<II', out, root_off + 16, 3, 0x80000000 | icon_type_off)
struct.pack_into('<II', out, root_off + 24, 14, 0x80000000 | group_type_off)
out[icon_type_off:icon_type_off + 16] = directory(0, n_icons)
for k, (ident, _) in enumerate(icons):
    struct.pack_into('<II', out, icon_type_off + 16 + 8 * k, ident, 0x80000000 | (lang_off + 24 * k))
out[group_type_off:group_type_off + 16] = directory(1, 1)
struct.pack_into('<II', out, group_type_off + 16, 0x80000000 | string_off, 0x80000000 | (lang_off + 24 * n_icons))
struct.pack_into('<II', out, group_type_off + 24, 101, 0x80000000 | (lang_off + 24 * (n_icons + 1)))
for k in range(n_res):
    at = lang_off + 24 * k
    out[at:at + 16] = directory(0, 1)
    struct.pack_into('<II', out, at + 16, 1033, data_entry_off + 16 * k)
struct.pack_into('<H', out, string_off, len('MAINICON'))
out[string_off + 2:string_off + 2 + len(name)] = name
for k, b in enumerate(blobs):
    struct.pack_into('<IIII', out, data_entry_off + 16 * k, SECTION_RVA + positions[k], len(b), 0, 0)
    out[positions[k]:positions[k] + len(b)] = b

raw_size = (len(out) + 0x1FF) & ~0x1FF
out += bytes(raw_size - len(out))

dos = bytearray(64)
dos[0:2] = b'MZ'
struct.pack_into('<I', dos, 0x3C, 64)
coff = struct.pack('<4sHHIIIHH', b'PE\0\0', 0x14C, 1, 0, 0, 0, 224, 0x0102)
opt = bytearray(224)
struct.pack_into('<H', opt, 0, 0x10B)
struct.pack_into('<I', opt, 92, 16)
struct.pack_into('<II', opt, 96 + 2 * 8, SECTION_RVA, len(out))
section = struct.pack('<8sIIIIIIHHI', b'.rsrc', len(out), SECTION_RVA, raw_size, 0x200, 0, 0, 0, 0, 0x40000040)
headers = bytes(dos) + coff + bytes(opt) + section
headers += bytes(0x200 - len(headers))
open(sys.argv[2], 'wb').write(headers + bytes(out))
