"""The sets and the corpus of the scale benchmark (bench/scale_bench.py).

Everything comes from a fixed seed and from files that the machine's Debian
packages installed, read in sorted order, so two runs on one machine make the
same bytes. The installed binaries are split in two by their place in that
order: the even ones make the corpus, the odd ones give substrings for
signatures, so that a signature taken from a binary is not simply a copy of
the corpus (shared code and data still make some of them hit).

A set of N signatures: half random bytes, a quarter random letters and digits
(a fifth of them, 5% of the set, flagged utf16), a quarter substrings of the
odd binaries (12 bytes or more, with at least eight distinct bytes) with one
byte of their second half changed. A signature is made to tell a bad file
from the clean ones; unchanged pieces of binaries are found in a fifth of any
set of binaries (shared code and tables) and would turn the search into a
count of hits, while the changed ones keep what makes real signatures hard:
their starts occur in real data, and only the whole pattern tells them
apart. Lengths 6 to 48 bytes, skewed short; 70% caseless.
Signature i has id i + 1 and one reportable rule of its own.

Each set is written twice: NAME.vrs, rule source for `vorbask build`, and
NAME.lits, `id flags hex` a line for the peer (flags `i` caseless or `c`
exact case; an extra line, same id, holds the UTF-16LE form of a `utf16`
signature, which the peer does not widen by itself).
"""

import os
import random

SEARCHED_FOLDERS = ("/usr/lib/x86_64-linux-gnu", "/usr/bin", "/usr/lib")
SMALLEST_FILE = 16 * 1024
LARGEST_PIECE = 4 * 1024 * 1024  # at most this much of one file in the corpus
TEXT_BYTES = b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_.-/\\ "
SHORTEST_SUBSTRING = 12
DISTINCT_BYTES = 8
CASELESS_SHARE = 0.70
WIDE_SHARE = 0.05


def installed_binaries():
    """Regular files of the searched folders that start as ELF, sorted."""
    found = set()
    for folder in SEARCHED_FOLDERS:
        for root, dirs, files in os.walk(folder):
            dirs.sort()
            for name in files:
                path = os.path.join(root, name)
                try:
                    if os.path.islink(path) or os.path.getsize(path) < SMALLEST_FILE:
                        continue
                    with open(path, "rb") as f:
                        if f.read(4) == b"\x7fELF":
                            found.add(path)
                except OSError:
                    continue
    return sorted(found)


def write_corpus(path, size):
    """size bytes cut from the even binaries (at most 4 MiB of each, whole
    files otherwise, again from the first when they run out)."""
    corpus_files = installed_binaries()[0::2]
    if not corpus_files:
        raise SystemExit("no binaries found for the corpus")
    written = 0
    with open(path, "wb") as out:
        while written < size:
            for source in corpus_files:
                with open(source, "rb") as f:
                    piece = f.read(min(LARGEST_PIECE, size - written))
                out.write(piece)
                written += len(piece)
                if written >= size:
                    break


def signature_length(rng):
    """6 to 48 bytes: 30% 6-8, 40% 9-16, 20% 17-32, 10% 33-48."""
    draw = rng.random()
    if draw < 0.30:
        return rng.randint(6, 8)
    if draw < 0.70:
        return rng.randint(9, 16)
    if draw < 0.90:
        return rng.randint(17, 32)
    return rng.randint(33, 48)


class BinarySource:
    """Substrings of the odd binaries, read once."""

    def __init__(self, rng, budget=96 * 1024 * 1024):
        self.rng = rng
        self.blobs = []
        for path in installed_binaries()[1::2]:
            with open(path, "rb") as f:
                self.blobs.append(f.read(LARGEST_PIECE))
            budget -= len(self.blobs[-1])
            if budget <= 0:
                break
        if not self.blobs:
            raise SystemExit("no binaries found for signatures")

    def substring(self, length):
        length = max(length, SHORTEST_SUBSTRING)
        while True:
            blob = self.rng.choice(self.blobs)
            if len(blob) <= length:
                continue
            start = self.rng.randrange(len(blob) - length)
            piece = bytearray(blob[start:start + length])
            if len(set(piece)) >= DISTINCT_BYTES:
                changed = self.rng.randrange(length // 2, length)
                piece[changed] ^= self.rng.randrange(1, 256)
                return bytes(piece)


def make_signatures(count, seed, binaries):
    """[(pattern, caseless, wide)]: count signatures from the seed."""
    rng = random.Random(seed)
    binaries.rng = random.Random(seed + 1)
    signatures = []
    for i in range(count):
        length = signature_length(rng)
        kind = i % 4
        if kind == 1:
            pattern = bytes(rng.choice(TEXT_BYTES) for _ in range(length))
        elif kind == 2:
            pattern = binaries.substring(length)
        else:
            pattern = rng.randbytes(length)
        caseless = rng.random() < CASELESS_SHARE
        wide = kind == 1 and rng.random() < WIDE_SHARE * 4
        signatures.append((pattern, caseless, wide))
    return signatures


def write_rule_source(path, signatures):
    with open(path, "w", encoding="ascii") as out:
        out.write('build-time "2026-01-01T00:00:00Z";\n')
        for ident, (pattern, caseless, wide) in enumerate(signatures, 1):
            attributes = ("" if caseless else " exact-case") + (" utf16" if wide else "")
            out.write(f"signature {ident} s{ident}{attributes} = {{{pattern.hex(' ').upper()}}};\n")
            out.write(f'rule {ident} "Scale.R{ident}" reportable = s{ident};\n')


def write_peer_list(path, signatures):
    with open(path, "w", encoding="ascii") as out:
        for ident, (pattern, caseless, wide) in enumerate(signatures, 1):
            flags = "i" if caseless else "c"
            out.write(f"{ident} {flags} {pattern.hex()}\n")
            if wide:
                widened = b"".join(bytes((b, 0)) for b in pattern)
                out.write(f"{ident} {flags} {widened.hex()}\n")


def main():
    """scale_sets.py corpus PATH MIB | scale_sets.py set PREFIX SIZE SEED: writes
    the corpus, or a set's PREFIX.vrs and PREFIX.lits (run by scale_bench.py
    in a process of its own, so that the memory it takes is not counted as
    the measured programs')."""
    import sys
    if len(sys.argv) == 4 and sys.argv[1] == "corpus":
        write_corpus(sys.argv[2], int(sys.argv[3]) * 1024 * 1024)
    elif len(sys.argv) == 5 and sys.argv[1] == "set":
        prefix, size, seed = sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
        signatures = make_signatures(size, seed, BinarySource(None))
        write_rule_source(prefix + ".vrs", signatures)
        write_peer_list(prefix + ".lits", signatures)
    else:
        raise SystemExit(main.__doc__)


if __name__ == "__main__":
    main()
