"""Scanner: one handle of the vorbask module."""

import ctypes
import datetime
import os
import threading
import typing

from . import _module
from ._errors import LibraryError, LibraryNotFoundError, LibraryRefusedError
from ._input import MAX_SCAN_LENGTH, open_input


class Detection(typing.NamedTuple):
    """One rule that fired: its stored name ("" for a rule without one) and its
    level, 1 (certain: value at least 0.999) or 2 (probable)."""

    name: str
    level: int


def _name_text(name):
    """A rule name as the callback gives it (UTF-8 bytes, or str from the
    UTF-16 export; None for a rule without one) as str. Invalid UTF-8 becomes
    U+FFFD, as in the output of `vorbask scan`."""
    if isinstance(name, bytes):
        return name.decode("utf-8", "replace")
    return name or ""


def _library_argument(library):
    """The path as the creation export takes it (None: the default)."""
    if library is None:
        return None
    if not isinstance(library, (str, bytes, os.PathLike)):
        raise TypeError(f"library must be a path (str, bytes or os.PathLike) or None, "
                        f"not {type(library).__name__}")
    path = os.fspath(library)
    if len(path) == 0:
        raise ValueError("library is an empty path")
    if ("\0" if isinstance(path, str) else b"\0") in path:
        raise ValueError("library path contains a NUL character")
    if _module.WINDOWS:
        # The UTF-16 export; bytes are decoded as Python decodes file names.
        return os.fsdecode(path)
    # The ANSI export, whose text is UTF-8 here: the bytes that the file
    # system uses for the name.
    return os.fsencode(path)


def _creation_error(path):
    """Why the module gave no handle for the library at path: a missing file
    is told from one that cannot be read and one the module refused."""
    try:
        with open(path, "rb"):
            pass
    except FileNotFoundError:
        return LibraryNotFoundError(path)
    except OSError as error:
        return LibraryError(path, f"cannot read it: {error.strerror}")
    return LibraryRefusedError(path)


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


class Scanner:
    """One handle of the vorbask module, made from a signature library file.

    Scanner() uses the module's default library (qzdata.vlb beside the
    module); Scanner(path) the library at path. Use it as a context manager,
    or call close(); a closed scanner raises ValueError.

    A Scanner serves one call at a time: give each thread its own (scanners
    share only read-only tables and scan in parallel, the module runs without
    the GIL). A call made while another thread's call on the same Scanner is
    under way raises RuntimeError instead of corrupting the scan.
    """

    def __init__(self, library=None):
        argument = _library_argument(library)
        self._module = _module.load()
        self._handle = None
        self._busy = threading.Lock()
        # The callback holds the list, not the scanner, so that dropping the
        # last reference to a scanner releases its handle at once.
        self._found = found = []
        self._callback = _module.Callback(lambda level, name, user: found.append(
            Detection(_name_text(name), level)))
        handle = self._module.new(argument)
        if not handle:
            path = self._module.default_library if library is None else os.fspath(library)
            raise _creation_error(path)
        self._handle = handle
        self.library = None if library is None else os.fspath(library)

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def __del__(self):
        self.close()

    def close(self):
        """Releases the handle; further calls raise ValueError."""
        handle, self._handle = getattr(self, "_handle", None), None
        if handle:
            self._module.delete(handle)

    @property
    def closed(self):
        return self._handle is None

    @property
    def module_path(self):
        """The file of the vorbask module that this scanner runs on."""
        return self._module.path

    @property
    def library_date(self):
        """The library's build time as a naive datetime in local time."""
        with self._call():
            time = _module.SystemTime()
            if not self._module.get_lib_date(self._handle, ctypes.byref(time)):
                raise RuntimeError("the vorbask module gave no library date")
        return datetime.datetime(time.year, time.month, time.day, time.hour, time.minute,
                                 time.second, time.milliseconds * 1000)

    def scan_bytes(self, data):
        """Scans a bytes-like object of 1 to 2,147,483,647 bytes; the detections
        in the order the module reports them (ascending rule id)."""
        pointer, length, owner = _as_buffer(data)
        if not 0 < length <= MAX_SCAN_LENGTH:
            raise ValueError(f"data must hold 1 to {MAX_SCAN_LENGTH} bytes, not {length}")
        try:
            return self._scan(pointer, length)
        finally:
            del owner

    def scan_file(self, path):
        """Scans the file at path as `vorbask scan` does: a regular file is
        mapped and scanned where it lies; a pipe or device is read whole.

        Raises OSError when it cannot be opened, read or mapped, and
        FileSkippedError for an empty file and one of more than 2,147,483,647
        bytes (reason says which)."""
        if not isinstance(path, (str, bytes, os.PathLike)):
            raise TypeError(f"path must be str, bytes or os.PathLike, not {type(path).__name__}")
        with open_input(path) as data:
            return self._scan(data.address, data.size)

    def _scan(self, pointer, length):
        with self._call():
            self._found.clear()
            count = self._module.memory(self._handle, pointer, length, self._callback, 0)
            found = list(self._found)
            self._found.clear()
        if count != len(found):
            raise MemoryError("some detections could not be stored")
        return found

    def _call(self):
        if self._handle is None:
            raise ValueError("the scanner is closed")
        return _Exclusive(self._busy)

    def __repr__(self):
        state = "closed" if self.closed else (self.library or "default library")
        return f"<vorbask.Scanner {state}>"


class _Exclusive:
    """Holds a scanner's lock for one call; a second thread is refused, not
    made to wait, since sharing a scanner between threads is a mistake."""

    def __init__(self, lock):
        self._lock = lock

    def __enter__(self):
        if not self._lock.acquire(blocking=False):
            raise RuntimeError("a vorbask Scanner is in use by another thread: "
                               "give each thread its own Scanner")

    def __exit__(self, *exception):
        self._lock.release()
