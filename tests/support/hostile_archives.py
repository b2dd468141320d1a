#!/usr/bin/env python3
"""Builds the hostile archives the archive tests, the benchmarks and the fuzz corpus use, small
on disk however much they ask of a reader.

  empty-members <zip|7z|tar.gz> <count> <suffix> <out>
      <count> empty regular members named 000000<suffix>, 000001<suffix>, ...
  7z-entries <count> <out>
      a 7z whose (compressed) header lists <count> empty files, each named "a"
  gzip-name <bytes> <out>
      a gzip stream of one short text whose header's file-name field is <bytes> long
"""
import gzip
import lzma
import struct
import sys
import zlib


def number(value):
    """A 7z header number: the first byte's leading ones count the bytes that follow."""
    for extra in range(8):
        if value < 1 << (7 * (extra + 1)):
            high = value >> (8 * extra)
            first = (0xFF << (8 - extra)) & 0xFF | high
            return bytes([first]) + value.to_bytes(8, 'little')[:extra]
    return b'\xff' + value.to_bytes(8, 'little')


def bits(count):
    """A 7z bit vector of `count` set bits."""
    full, rest = divmod(count, 8)
    return b'\xff' * full + (bytes([(0xFF << (8 - rest)) & 0xFF]) if rest else b'')


def seven_zip_header(names):
    """A 7z header of empty files (no streams)."""
    count = len(names)
    empty = bits(count)
    name_bytes = b'\x00' + b''.join(n.encode('utf-16-le') + b'\x00\x00' for n in names)
    files = (number(count) +
             b'\x0e' + number(len(empty)) + empty +   # kEmptyStream: every file
             b'\x0f' + number(len(empty)) + empty +   # kEmptyFile: a file, not a folder
             b'\x11' + number(len(name_bytes)) + name_bytes +
             b'\x00')
    return b'\x01' + b'\x05' + files + b'\x00'


def seven_zip(header):
    """A whole 7z archive whose header is `header`, LZMA-compressed as an encoded header."""
    dictionary = 1 << 20
    packed = lzma.compress(header, format=lzma.FORMAT_RAW,
                           filters=[{'id': lzma.FILTER_LZMA1, 'dict_size': dictionary,
                                     'lc': 3, 'lp': 0, 'pb': 2}])
    props = bytes([(2 * 5 + 0) * 9 + 3]) + struct.pack('<I', dictionary)
    folder = (number(1) +                        # one coder
              b'\x23' + b'\x03\x01\x01' +        # id size 3, with properties: LZMA
              number(len(props)) + props)
    encoded = (b'\x17' +                                         # kEncodedHeader
               b'\x06' + number(0) + number(1) +                 # kPackInfo: at 0, one stream
               b'\x09' + number(len(packed)) + b'\x00' +         # its size; kEnd
               b'\x07' + b'\x0b' + number(1) + b'\x00' + folder +  # kUnPackInfo, one folder
               b'\x0c' + number(len(header)) +                   # kCodersUnPackSize
               b'\x0a\x01' + struct.pack('<I', zlib.crc32(header)) +  # its CRC
               b'\x00' +                                         # kEnd (unpack info)
               b'\x00')                                          # kEnd (streams info)
    start = struct.pack('<QQI', len(packed), len(encoded), zlib.crc32(encoded))
    return (b'7z\xbc\xaf\x27\x1c\x00\x04' + struct.pack('<I', zlib.crc32(start)) + start +
            packed + encoded)


def zip_of_empty(names):
    """A zip of empty stored members, written directly (zipfile takes seconds for 262,144)."""
    local, central = [], []
    offset = 0
    for name in names:
        n = name.encode()
        head = struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, 0, 0, 0x21, 0, 0, 0, len(n), 0) + n
        central.append(struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 20, 0, 0, 0, 0x21, 0,
                                   0, 0, len(n), 0, 0, 0, 0, 0o100644 << 16, offset) + n)
        local.append(head)
        offset += len(head)
    directory = b''.join(central)
    count = len(names)
    if count > 0xFFFF or offset > 0xFFFFFFFF:
        zip64 = struct.pack('<IQHHIIQQQQ', 0x06064b50, 44, 45, 45, 0, 0, count, count,
                            len(directory), offset)
        locator = struct.pack('<IIQI', 0x07064b50, 0, offset + len(directory), 1)
        end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF,
                          0xFFFFFFFF, 0)
        return b''.join(local) + directory + zip64 + locator + end
    end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, count, count, len(directory), offset, 0)
    return b''.join(local) + directory + end


def tar_of_empty(names):
    """A ustar archive of empty regular files, written directly."""
    blocks = []
    for name in names:
        head = bytearray(512)
        head[0:len(name)] = name.encode()
        head[100:108] = b'0000644\0'
        head[108:116] = b'0000000\0'
        head[116:124] = b'0000000\0'
        head[124:136] = b'00000000000\0'
        head[136:148] = b'00000000000\0'
        head[148:156] = b' ' * 8
        head[156] = ord('0')
        head[257:265] = b'ustar\x0000'
        head[148:156] = b'%06o\0 ' % sum(head)
        blocks.append(bytes(head))
    return b''.join(blocks) + bytes(1024)


def empty_members(kind, count, suffix):
    names = ['%06d%s' % (i, suffix) for i in range(count)]
    if kind == '7z':
        return seven_zip(seven_zip_header(names))
    if kind == 'zip':
        return zip_of_empty(names)
    if kind == 'tar.gz':
        return gzip.compress(tar_of_empty(names), compresslevel=1, mtime=0)
    raise SystemExit('unknown kind: ' + kind)


def seven_zip_entries(count):
    """A header of `count` empty files named "a", built in pieces (it is compressed whole)."""
    empty = bits(count)
    name_bytes = b'\x00' + b'a\x00\x00\x00' * count
    files = (number(count) + b'\x0e' + number(len(empty)) + empty +
             b'\x0f' + number(len(empty)) + empty +
             b'\x11' + number(len(name_bytes)) + name_bytes + b'\x00')
    return seven_zip(b'\x01\x05' + files + b'\x00')


def gzip_name(length):
    """One gzip member of a short text with the FNAME flag and a name of `length` bytes."""
    text = b'[Event "Long name"]\n1. e4 *\n'
    deflate = zlib.compressobj(9, zlib.DEFLATED, -15)
    body = deflate.compress(text) + deflate.flush()
    header = b'\x1f\x8b\x08\x08' + b'\x00' * 4 + b'\x00\xff'
    return (header + b'n' * length + b'\x00' + body +
            struct.pack('<II', zlib.crc32(text), len(text)))


def main(argv):
    if len(argv) == 5 and argv[0] == 'empty-members':
        data = empty_members(argv[1], int(argv[2]), argv[3])
        out = argv[4]
    elif len(argv) == 3 and argv[0] == '7z-entries':
        data = seven_zip_entries(int(argv[1]))
        out = argv[2]
    elif len(argv) == 3 and argv[0] == 'gzip-name':
        data = gzip_name(int(argv[1]))
        out = argv[2]
    else:
        raise SystemExit(__doc__)
    with open(out, 'wb') as f:
        f.write(data)


if __name__ == '__main__':
    main(sys.argv[1:])
