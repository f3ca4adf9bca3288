"""The bytes of one file for a scan, as `vorbask scan` takes them: a regular
file is mapped into memory and scanned where it lies (no copy); anything else
that can be opened (a pipe, a device) is read whole. Empty and oversized
inputs are not scanned.

open_input raises:
  OSError           the file cannot be opened (IsADirectoryError for a
                    directory); MappingError when it cannot be mapped
  FileSkippedError  empty, or larger than the module takes
"""

import contextlib
import ctypes
import errno
import mmap
import os
import select
import stat

from ._errors import FileSkippedError

# The largest block the memory export takes: its length is a signed 32-bit count.
MAX_SCAN_LENGTH = 0x7FFFFFFF
TOO_LARGE = f"larger than {MAX_SCAN_LENGTH} bytes, the largest file that can be scanned"
EMPTY = "empty file"

_OPEN_FLAGS = (os.O_RDONLY | getattr(os, "O_BINARY", 0) | getattr(os, "O_CLOEXEC", 0)
               | getattr(os, "O_NOCTTY", 0))
# Opening a pipe that has no writer yet must not wait before the kind of file
# is known. A named pipe is then read through that descriptor, waiting for its
# writer as `cat` does; other inputs that are not regular files are opened again
# to be read.
_NO_WAIT = getattr(os, "O_NONBLOCK", 0)
_CAN_POLL = hasattr(select, "poll")


class MappingError(OSError):
    """A regular file that was opened but cannot be mapped; size is known."""

    def __init__(self, error, filename, size):
        super().__init__(error.errno, error.strerror, filename)
        self.size = size

    def __reduce__(self):
        return (_mapping_error, (self.errno, self.strerror, self.filename, self.size))


def _mapping_error(number, strerror, filename, size):
    return MappingError(OSError(number, strerror), filename, size)


class Input:
    """Bytes to scan: address and size, valid inside the `with` block."""

    def __init__(self, address, size):
        self.address = address
        self.size = size


def _check_size(path, size):
    if size == 0:
        raise FileSkippedError(path, EMPTY, 0)
    if size > MAX_SCAN_LENGTH:
        raise FileSkippedError(path, TOO_LARGE, size)


@contextlib.contextmanager
def open_input(path, map_files=True):
    """With map_files False, a regular file is only opened and checked, and
    given as Input(None, size): whoever scans it reads it by its path, at
    any size."""
    descriptor = os.open(path, _OPEN_FLAGS | _NO_WAIT)
    try:
        info = os.fstat(descriptor)
        if stat.S_ISDIR(info.st_mode):
            raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR), path)
        if stat.S_ISREG(info.st_mode) and not map_files:
            if info.st_size == 0:
                raise FileSkippedError(path, EMPTY, 0)
            yield Input(None, info.st_size)
            return
        if stat.S_ISREG(info.st_mode):
            with _mapped(descriptor, path, info.st_size) as data:
                yield data
            return
        if stat.S_ISFIFO(info.st_mode) and _CAN_POLL:
            data = _read_pipe(descriptor, path)
        else:
            # Opened again before the first descriptor is closed, so that a
            # writer already there never sees the pipe without a reader.
            data = _read_stream(path)
    finally:
        os.close(descriptor)
    yield Input(ctypes.cast(ctypes.c_char_p(data), ctypes.c_void_p).value, len(data))


@contextlib.contextmanager
def _mapped(descriptor, path, size):
    _check_size(path, size)
    try:
        # A private mapping (copy on write), like the tool's; it gives a
        # buffer that ctypes can take the address of without a copy.
        view = mmap.mmap(descriptor, size, access=mmap.ACCESS_COPY)
    except OSError as error:
        raise MappingError(error, path, size) from None
    try:
        window = (ctypes.c_char * size).from_buffer(view)
        try:
            yield Input(ctypes.addressof(window), size)
        finally:
            del window
    finally:
        view.close()


def _read_pipe(descriptor, path):
    """A named pipe read through the descriptor opened without waiting.
    Opening it again would wait for a writer, and a writer that has already
    written and gone would never come: its bytes, kept in the pipe while a
    reader holds it open, would be lost and the scan would wait forever.
    Here the bytes are read; only a pipe with neither bytes nor writer waits,
    in poll, for its first writer, as `cat` does."""
    poller = select.poll()
    poller.register(descriptor, select.POLLIN)
    started = False  # bytes read, or a writer seen

    def read_chunk():
        nonlocal started
        while True:
            try:
                chunk = os.read(descriptor, 1 << 20)
            except BlockingIOError:  # a writer is there with nothing yet
                chunk = None
            if chunk or (chunk == b"" and started):
                started = True
                return chunk
            poller.poll()
            started = True

    return _read_whole(read_chunk, path)


def _read_stream(path):
    descriptor = os.open(path, _OPEN_FLAGS)
    try:
        return _read_whole(lambda: os.read(descriptor, 1 << 20), path)
    finally:
        os.close(descriptor)


def _read_whole(read_chunk, path):
    """The bytes read_chunk gives up to its first empty chunk."""
    chunks = []
    total = 0
    while True:
        chunk = read_chunk()
        if not chunk:
            break
        total += len(chunk)
        if total > MAX_SCAN_LENGTH:
            raise FileSkippedError(path, TOO_LARGE)
        chunks.append(chunk)
    data = b"".join(chunks)
    _check_size(path, len(data))
    return data
