"""RecordScanner: the records of `vorbask scan --json`, through the scanner
library (_scanner_library.py)."""

import os

from ._scanner_library import ScannerBase
from ._stream import StreamReader


class RecordScanner(ScannerBase):
    """Scans files, folders, blocks of bytes and streams as `vorbask scan
    --json` does, archives looked inside, and gives its records: dicts with
    the fields of docs/scan-json.md, equal to the tool's lines for the same
    input.

    RecordScanner() uses the default library beside the module;
    RecordScanner(path) the library at path. archives=False is --no-archives;
    show_matches=True is --show-matches. Use it as a context manager, or call
    close(). It serves one call at a time: give each thread its own.
    """

    def scan_file(self, path):
        """The records of path, as `vorbask scan --json PATH` prints them: one
        for a file, one per file for a folder, in the tool's order."""
        return self._records_of_path(path)

    def scan_bytes(self, data, name="-"):
        """The record of a bytes-like object scanned as the content of a file
        shown as name."""
        if isinstance(data, str):
            raise TypeError("data must be bytes or another bytes-like object, not str")
        block = data if isinstance(data, bytes) else memoryview(data).cast("B").tobytes()
        return self._record_of_memory(block, len(block), os.fsdecode(name))

    def scan_stream(self, readable, name="-"):
        """The record of the bytes read from readable (any object with
        readinto() or read() giving bytes: a file, io.BytesIO, a socket's
        makefile("rb"), a pipe) until its end, as `vorbask scan --json -`
        prints it for the same bytes. Memory stays bounded by the scanner
        library's read buffer (32 MiB), as for `vorbask scan -`; looking
        inside archives, a longer stream is held whole (up to 2 GiB) only
        when its first bytes start an archive or compressed data. A read that raises OSError makes an "error"
        record that says why; anything else it raises is raised here."""
        return self._record_of_stream(StreamReader(readable), os.fsdecode(name))
