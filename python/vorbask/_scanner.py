"""Scanner: detections as (name, level) pairs, archives looked inside,
through the scanner library (_scanner_library.py)."""

import ctypes
import datetime
import os
import typing

from . import _module
from ._errors import FileSkippedError
from ._input import MAX_SCAN_LENGTH, open_input
from ._scanner_library import ScannerBase, text
from ._stream import StreamReader


class _Pair(typing.NamedTuple):
    name: str
    level: int


class Detection(_Pair):
    """One rule that fired: its stored name ("" for a rule without one) and its
    level, 1 (certain: value at least 0.999) or 2 (probable). It is the pair
    (name, level); member, beside the pair, is the path of the archive member
    in which it was found ("inner.tar//evil.exe"), None for the scanned bytes
    themselves. Detections compare as their pairs."""

    def __new__(cls, name, level, member=None):
        detection = super().__new__(cls, name, level)
        detection.member = member
        return detection

    def __repr__(self):
        if self.member is None:
            return super().__repr__()
        return f"Detection(name={self.name!r}, level={self.level!r}, member={self.member!r})"


def _as_buffer(data):
    """(address or bytes, length, owner) for data of the buffer protocol;
    bytes and writable buffers are scanned where they lie, other read-only
    buffers through a copy."""
    if isinstance(data, bytes):
        return data, len(data), data
    if isinstance(data, str) or not _supports_buffer(data):
        raise TypeError(f"data must be bytes or another bytes-like object, "
                        f"not {type(data).__name__}")
    view = memoryview(data)
    if not view.c_contiguous:
        raise ValueError("data must be a contiguous buffer")
    view = view.cast("B")
    if view.readonly:
        copy = view.tobytes()
        return copy, len(copy), copy
    window = (ctypes.c_char * len(view)).from_buffer(view)
    return ctypes.addressof(window), len(view), window


def _supports_buffer(data):
    try:
        memoryview(data)
    except TypeError:
        return False
    return True


class Scanner(ScannerBase):
    """Scans files, blocks of bytes and streams with a signature library and
    gives the detections as (name, level) pairs: those of the bytes
    themselves in the module's order (ascending rule id), then those found in
    the members of archives inside them, each with its member. archives=False
    scans archives as stored bytes, as the module's exports do.

    Scanner() uses the module's default library (qzdata.vlb beside the
    module); Scanner(path) the library at path. Use it as a context manager,
    or call close(); a closed scanner raises ValueError.

    A Scanner answers what was detected. Whether every byte was searched (an
    encrypted member, a damaged archive, a limit) is what RecordScanner's
    records say, with the same scan.

    A Scanner serves one call at a time: give each thread its own (scanners
    share only read-only tables and scan in parallel, without the GIL). A
    call made while another thread's call on the same Scanner is under way
    raises RuntimeError instead of corrupting the scan.
    """

    def __init__(self, library=None, archives=True):
        super().__init__(library, archives=archives)
        self._module = _module.load()

    @property
    def module_path(self):
        """The file of the vorbask module that this scanner runs on."""
        return self._module.path

    @property
    def library_date(self):
        """The library's build time as a naive datetime in local time."""
        self._check_open()
        path = self.library if self.library is not None else self._module.default_library
        handle = self._module.new(os.fsdecode(path) if _module.WINDOWS else text(path))
        if not handle:
            raise RuntimeError("the vorbask module refused the library")
        try:
            time = _module.SystemTime()
            if not self._module.get_lib_date(handle, ctypes.byref(time)):
                raise RuntimeError("the vorbask module gave no library date")
        finally:
            self._module.delete(handle)
        return datetime.datetime(time.year, time.month, time.day, time.hour, time.minute,
                                 time.second, time.milliseconds * 1000)

    def scan_bytes(self, data):
        """Scans a bytes-like object of 1 to 2,147,483,647 bytes."""
        pointer, length, owner = _as_buffer(data)
        if not 0 < length <= MAX_SCAN_LENGTH:
            raise ValueError(f"data must hold 1 to {MAX_SCAN_LENGTH} bytes, not {length}")
        try:
            return self._scan(pointer, length, "-")
        finally:
            del owner

    def scan_file(self, path):
        """Scans the file at path as `vorbask scan` does: a regular file of
        any size is read or mapped by the scanner library; a pipe or device
        is read whole, up to 2,147,483,647 bytes.

        Raises OSError when it cannot be opened or read, and
        FileSkippedError for an empty file and a pipe or device that gives
        more than 2,147,483,647 bytes (reason says which)."""
        if not isinstance(path, (str, bytes, os.PathLike)):
            raise TypeError(f"path must be str, bytes or os.PathLike, not {type(path).__name__}")
        # Opened here first, so that what cannot be opened raises its own
        # OSError; a regular file is then scanned by its path, without a
        # mapping made and unmade in this process for every file.
        with open_input(path, map_files=False) as data:
            if data.address is None:
                return _detections(self._records_of_path(path)[0], OSError)
            return self._scan(data.address, data.size, os.fsdecode(path))

    def scan_stream(self, readable, name="-"):
        """Scans the bytes read from readable (any object with readinto() or
        read() giving bytes) until its end; RecordScanner.scan_stream says
        how much memory it takes. Raises what reading raised when the stream
        cannot be read, and FileSkippedError for an empty stream."""
        reader = StreamReader(readable)
        record = self._record_of_stream(reader, os.fsdecode(name))
        if reader.failure is not None:
            raise reader.failure
        if record["status"] == "skipped" and record["size"] == 0:
            raise FileSkippedError(record["path"], record["reason"], 0)
        return _detections(record, OSError)

    def _scan(self, address, length, name):
        return _detections(self._record_of_memory(address, length, name), MemoryError)


def _detections(record, failure):
    """The detections of a record, each member's with its path inside the
    scanned bytes. A record of bytes that could not be scanned at all raises
    failure (an exception type) with its reason."""
    if record["status"] == "error" and "archive" not in record:
        raise failure(record.get("reason", "the scan failed"))
    outer = record["path"] + "//"
    found = []
    for detection in record["detections"]:
        member = detection.get("member")
        if member is not None and member.startswith(outer):
            member = member[len(outer):]
        found.append(Detection(detection["name"], detection["level"], member))
    return found
