#!/usr/bin/env python3
"""Writes the archives that the tests scan into the folder named on the
command line, each made the same way every time (fixed times, no random
bytes). Only Python's standard library: zipfile, tarfile, gzip, bz2, lzma,
and small writers of their own for the formats it has none for (7z with
stored data, RAR 4 with stored data, cpio, ar).

MARKER is the string that the tests' library detects."""

import bz2
import hashlib
import gzip
import io
import lzma
import os
import struct
import sys
import tarfile
import zipfile
import zlib

MARKER = b"VORBASK-TEST-MARKER"
EVIL = b"MZ fake program " + MARKER + b" end\n"
CLEAN = b"nothing to see here\n"
ZIP_TIME = (2024, 1, 2, 3, 4, 6)


def zip_bytes(members, method=zipfile.ZIP_DEFLATED):
    """A zip of (name, data) pairs."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        for name, data in members:
            info = zipfile.ZipInfo(name, ZIP_TIME)
            info.compress_type = method
            z.writestr(info, data)
    return out.getvalue()


def tar_bytes(members, mode="w"):
    """A tar of (name, data) pairs, compressed as mode says ("w:gz"...)."""
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode=mode, format=tarfile.GNU_FORMAT) as t:
        for name, data in members:
            info = tarfile.TarInfo(name)
            info.size = len(data)
            info.mtime = 0
            t.addfile(info, io.BytesIO(data))
    data = out.getvalue()
    # gzip stamps the time; tarfile gives no way to fix it.
    return data[:4] + b"\0\0\0\0" + data[8:] if mode == "w:gz" else data


def gzip_bytes(data):
    return gzip.compress(data, mtime=0)


def zip_flag_patch(data, name, flag=0, method=None):
    """Sets a general-purpose flag bit and/or the method of member `name`
    in both its local and central headers."""
    out = bytearray(data)
    encoded = name.encode()
    for signature, flag_at, method_at, name_len_at, name_at in (
            (b"PK\x03\x04", 6, 8, 26, 30), (b"PK\x01\x02", 8, 10, 28, 46)):
        at = out.find(signature)
        while at >= 0:
            length = struct.unpack_from("<H", out, at + name_len_at)[0]
            if bytes(out[at + name_at:at + name_at + length]) == encoded:
                flags = struct.unpack_from("<H", out, at + flag_at)[0]
                struct.pack_into("<H", out, at + flag_at, flags | flag)
                if method is not None:
                    struct.pack_into("<H", out, at + method_at, method)
            at = out.find(signature, at + 4)
    return bytes(out)


def number_7z(value):
    """A 7z NUMBER: the first byte's high bits count the bytes that follow."""
    for extra in range(8):
        if value < 1 << (7 * (extra + 1)):
            first = ((0xFF << (8 - extra)) & 0xFF) | (value >> (8 * extra))
            low = value & ((1 << (8 * extra)) - 1)
            return bytes([first]) + low.to_bytes(extra, "little")
    return b"\xff" + value.to_bytes(8, "little")


def sevenzip_bytes(members):
    """A 7z archive of (name, data) pairs, each stored (Copy) in a folder of
    its own."""
    packed = b"".join(data for _, data in members)
    n = number_7z
    header = b"\x01\x04"  # Header, MainStreamsInfo
    header += b"\x06" + n(0) + n(len(members)) + b"\x09"  # PackInfo, sizes
    header += b"".join(n(len(data)) for _, data in members) + b"\x00"
    header += b"\x07\x0b" + n(len(members)) + b"\x00"  # UnpackInfo, folders
    header += b"\x01\x01\x00" * len(members)  # one coder each: Copy
    header += b"\x0c" + b"".join(n(len(data)) for _, data in members) + b"\x00"
    header += b"\x08\x00"  # SubStreamsInfo: one stream per folder
    header += b"\x00"  # end of MainStreamsInfo
    names = b"\x00" + b"".join(name.encode("utf-16-le") + b"\0\0" for name, _ in members)
    header += b"\x05" + n(len(members)) + b"\x11" + n(len(names)) + names + b"\x00"
    header += b"\x00"
    start = struct.pack("<QQI", len(packed), len(header), zlib.crc32(header))
    signature = b"7z\xbc\xaf\x27\x1c\x00\x04" + struct.pack("<I", zlib.crc32(start)) + start
    return signature + packed + header


def rar_block(kind, flags, body):
    head = struct.pack("<BHH", kind, flags, 7 + len(body)) + body
    return struct.pack("<H", zlib.crc32(head) & 0xFFFF) + head


def rar_bytes(members):
    """A RAR 4 archive of (name, data) pairs, stored (method 0x30)."""
    out = b"Rar!\x1a\x07\x00" + rar_block(0x73, 0, b"\0" * 6)
    for name, data in members:
        encoded = name.encode()
        body = struct.pack("<IIBIIBBHI", len(data), len(data), 0, zlib.crc32(data), 0, 20, 0x30,
                           len(encoded), 0x20) + encoded
        out += rar_block(0x74, 0x8000, body) + data
    return out + rar_block(0x7B, 0x4000, b"")


def cpio_bytes(members):
    """A cpio archive (new ASCII format) of (name, data) pairs."""
    def pad(data):
        return data + b"\0" * (-len(data) % 4)
    out = b""
    for i, (name, data) in enumerate(members + [("TRAILER!!!", b"")]):
        encoded = name.encode() + b"\0"
        mode = 0o100644 if data or name != "TRAILER!!!" else 0
        fields = [i + 1, mode, 0, 0, 1, 0, len(data), 0, 0, 0, 0, len(encoded), 0]
        out += pad(b"070701" + b"".join(b"%08X" % f for f in fields) + encoded) + pad(data)
    return out


def ar_bytes(members):
    """A Unix ar archive of (name, data) pairs."""
    out = b"!<arch>\n"
    for name, data in members:
        out += b"%-16s%-12d%-6d%-6d%-8o%-10d`\n" % ((name + "/").encode(), 0, 0, 0, 0o644, len(data))
        out += data + (b"\n" if len(data) % 2 else b"")
    return out


def cab_bytes(members):
    """A Microsoft cabinet of (name, data) pairs: one folder, stored, in one
    data block without checksum."""
    files = b""
    offset = 0
    for name, data in members:
        files += struct.pack("<IIHHHH", len(data), offset, 0, 0x5821, 0, 0x20) + name.encode() + b"\0"
        offset += len(data)
    content = b"".join(data for _, data in members)
    start = 36 + 8
    data_at = start + len(files)
    block = struct.pack("<IHH", 0, len(content), len(content)) + content
    header = b"MSCF" + struct.pack("<IIIIIBBHHHHH", 0, data_at + len(block), 0, start, 0, 3, 1, 1,
                                   len(members), 0, 0, 0)
    folder = struct.pack("<IHH", data_at, 1, 0)
    return header + folder + files + block


def crc16(data):
    """The CRC-16 of LHa (reflected polynomial 0xA001)."""
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def lha_bytes(members):
    """An LHa archive (level 0 headers) of (name, data) pairs, stored (-lh0-)."""
    out = b""
    for name, data in members:
        encoded = name.encode()
        body = b"-lh0-" + struct.pack("<IIIBB", len(data), len(data), 0, 0x20, 0)
        body += bytes([len(encoded)]) + encoded + struct.pack("<H", crc16(data))
        out += bytes([len(body), sum(body) & 0xFF]) + body + data
    return out + b"\0"


def gzip_of_zeros(gibibytes, first_line=b""):
    """A gzip file that unpacks to first_line and `gibibytes` GiB of zeros:
    gzip members of 1 MiB of zeros, repeated (gzip readers join consecutive
    members)."""
    one = gzip_bytes(bytes(1 << 20))
    return (gzip_bytes(first_line) if first_line else b"") + one * (gibibytes << 10)


def pseudo_random(size):
    """size bytes that do not compress, the same every time."""
    out = bytearray()
    block = b"seed"
    while len(out) < size:
        block = hashlib.sha256(block).digest()
        out += block
    return bytes(out[:size])


def self_extracting(archive):
    """A program (MZ) with an archive appended, where self-extracting
    archives keep it: beyond the extractor's code (160 KiB)."""
    return (b"MZ" + b"\0" * 62 + CLEAN).ljust(0x28000, b"\0") + archive


def program_with_zip_trailer():
    """A program (MZ) that ends like a zip (an end-of-central-directory record
    announcing one entry) without being one."""
    body = b"MZ" + b"\0" * 62 + EVIL
    return body + b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, 1, 1, 46, 0, 0)


def nested_zips(depth, inner):
    """level-1.zip inside level-2.zip ... inside a zip of depth levels; the
    innermost holds (name, data) inner."""
    data = zip_bytes([inner])
    for level in range(1, depth):
        data = zip_bytes([("level-%d.zip" % level, data)])
    return data


def fixtures():
    detect = [("readme.txt", CLEAN), ("dir/evil.exe", EVIL)]
    yield "detect.zip", zip_bytes(detect)
    yield "detect.tar.gz", tar_bytes(detect, "w:gz")
    yield "detect.tar.bz2", tar_bytes(detect, "w:bz2")
    yield "detect.tar.xz", tar_bytes(detect, "w:xz")
    yield "detect.tar", tar_bytes(detect)
    yield "detect.7z", sevenzip_bytes(detect)
    yield "detect.rar", rar_bytes(detect)
    yield "detect.cpio", cpio_bytes(detect)
    yield "detect.cab", cab_bytes(detect)
    yield "detect.lzh", lha_bytes(detect)
    yield "detect.a", ar_bytes([("readme.txt", CLEAN), ("evil.exe", EVIL)])
    yield "evil.txt.gz", gzip_bytes(EVIL)
    yield "evil.txt.bz2", bz2.compress(EVIL)
    yield "evil.txt.xz", lzma.compress(EVIL)
    yield "evil.gz.xz", lzma.compress(gzip_bytes(EVIL))
    yield "zip-in-tar.tar", tar_bytes([("notes.txt", CLEAN),
                                       ("dir/inner.zip", zip_bytes([("evil.exe", EVIL)]))])
    yield "clean.zip", zip_bytes([("a.txt", CLEAN), ("b.txt", CLEAN), ("empty", b"")])
    yield "encrypted.zip", zip_flag_patch(zip_bytes([("plain.txt", CLEAN), ("secret.exe", EVIL)]),
                                          "secret.exe", flag=1)
    yield "unsupported.zip", zip_flag_patch(zip_bytes([("odd.bin", EVIL), ("evil.exe", EVIL)]),
                                            "odd.bin", method=9)
    whole = zip_bytes([("first.exe", EVIL), ("second.bin", bytes(range(256)) * 64)])
    yield "truncated.zip", whole[:len(whole) * 2 // 3]
    corrupt = bytearray(tar_bytes([("first.exe", EVIL)] +
                                  [("part-%d.bin" % i, bytes(range(256)) * 512) for i in range(4)],
                                  "w:gz"))
    middle = len(corrupt) // 2
    corrupt[middle:middle + 64] = b"\xff" * 64
    yield "corrupt.tar.gz", bytes(corrupt)
    yield "zeros.gz", gzip_of_zeros(10)
    yield "bomb.txt.gz", gzip_of_zeros(10, b"10 GiB of zeros follow\n")
    yield "ratio.zip", zip_bytes([("zeros.bin", bytes(50 << 20)), ("evil.exe", EVIL)])
    yield "nested-deep.zip", nested_zips(20, ("evil.exe", EVIL))
    yield "nested-3.zip", nested_zips(3, ("evil.exe", EVIL))
    yield "names.tar.gz", tar_bytes([("../../etc/evil.exe", EVIL), ("/abs/path.txt", CLEAN),
                                  ("ctl\nname\x1b[31m.exe", EVIL)], "w:gz")
    yield "many.zip", zip_bytes([("file-%02d.txt" % i, CLEAN) for i in range(12)])
    yield "sizes.zip", zip_bytes([("small.txt", CLEAN), ("big.bin", pseudo_random(2 << 20)),
                                  ("after.exe", EVIL)])
    yield "program.exe", program_with_zip_trailer()
    yield "sfx-7z.exe", self_extracting(sevenzip_bytes(detect))


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, data in fixtures():
        path = os.path.join(folder, name)
        with open(path + ".part", "wb") as f:
            f.write(data)
        os.replace(path + ".part", path)


if __name__ == "__main__":
    main()
