"""The scanner library (libvorbask-scanner.so.1, vorbask-scanner.dll)
through ctypes, and the base that Scanner and RecordScanner share: one
scanner of that library, opened on a signature library, closed once, used
by one thread at a time.

Where the scanner library is looked for, first match wins:
  1. the file that the environment variable VORBASK_SCANNER names;
  2. beside the vorbask module that this package loads (they are installed
     together);
  3. the system's loader, by its file name for the major version this
     package speaks to.
"""

import ctypes
import json
import os
import threading

from . import _module
from ._errors import LibraryError, LibraryNotFoundError, LibraryRefusedError, ModuleLoadError

SCANNER_MAJOR_VERSION = 1
SCANNER_VARIABLE = "VORBASK_SCANNER"
if _module.WINDOWS:
    SCANNER_FILE_NAME = "vorbask-scanner.dll"
else:
    SCANNER_FILE_NAME = f"libvorbask-scanner.so.{SCANNER_MAJOR_VERSION}"

# VorbaskScannerStatus
_OK, _BAD_ARGUMENT, _NO_LIBRARY, _OUT_OF_MEMORY, _STOPPED = range(5)


class _Options(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("lookInsideArchives", ctypes.c_int32),
                ("showMatches", ctypes.c_int32), ("maxArchiveDepth", ctypes.c_uint32),
                ("maxArchiveMembers", ctypes.c_uint64), ("maxMemberSize", ctypes.c_uint64),
                ("maxArchiveSize", ctypes.c_uint64), ("maxArchiveRatio", ctypes.c_uint64)]


# int callback(void* user, const char* record, size_t length)
_Callback = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)
# long long read(void* user, void* buffer, size_t capacity)
_Reader = ctypes.CFUNCTYPE(ctypes.c_longlong, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)


class _ScannerLibrary:
    """The loaded scanner library: the functions used."""

    def __init__(self, path):
        self.path = path
        library = ctypes.CDLL(path)

        def function(name, result, *arguments):
            found = getattr(library, name)
            found.restype = result
            found.argtypes = arguments
            return found

        pointer = ctypes.c_void_p
        self.version = function("vorbask_scanner_version", ctypes.c_char_p)
        self.options_init = function("vorbask_scanner_options_init", None,
                                     ctypes.POINTER(_Options))
        self.open = function("vorbask_scanner_open", ctypes.c_int, ctypes.c_char_p,
                             ctypes.POINTER(_Options), ctypes.POINTER(pointer),
                             ctypes.POINTER(pointer))
        self.archives_off = function("vorbask_scanner_archives_off", ctypes.c_char_p, pointer)
        self.scan_path = function("vorbask_scanner_scan_path", ctypes.c_int, pointer,
                                  ctypes.c_char_p, _Callback, pointer)
        self.scan_memory = function("vorbask_scanner_scan_memory", ctypes.c_int, pointer,
                                    pointer, ctypes.c_size_t, ctypes.c_char_p, _Callback, pointer)
        self.scan_stream = function("vorbask_scanner_scan_stream", ctypes.c_int, pointer, _Reader,
                                    pointer, ctypes.c_char_p, _Callback, pointer)
        self.free = function("vorbask_scanner_free", None, pointer)
        self.free_string = function("vorbask_scanner_free_string", None, pointer)


_loaded = None
_loading = threading.Lock()


def _candidates():
    named = os.environ.get(SCANNER_VARIABLE)
    if named:
        return [named]
    beside_module = os.path.join(os.path.dirname(_module.load().path), SCANNER_FILE_NAME)
    return [beside_module] if os.path.exists(beside_module) else [SCANNER_FILE_NAME]


def load():
    """The scanner library, loaded once per process and shared by every
    scanner; ModuleLoadError when it cannot be loaded."""
    global _loaded
    with _loading:
        if _loaded is None:
            tried = []
            for candidate in _candidates():
                try:
                    _loaded = _ScannerLibrary(candidate)
                    break
                except (OSError, AttributeError) as error:
                    tried.append(f"{candidate}: {error}")
            else:
                raise ModuleLoadError("cannot load the vorbask scanner library (" +
                                      "; ".join(tried) + ")")
        return _loaded


def text(path):
    """A path or name as the scanner library takes it: UTF-8 on Windows, the
    file system's bytes elsewhere."""
    if _module.WINDOWS:
        return os.fsdecode(path).encode("utf-8", "surrogateescape")
    return os.fsencode(path)


def _library_path(library):
    """The signature library's path as given (None: the default library
    beside the module that this package loads)."""
    if library is None:
        return _module.load().default_library
    if not isinstance(library, (str, bytes, os.PathLike)):
        raise TypeError(f"library must be a path (str, bytes or os.PathLike) or None, "
                        f"not {type(library).__name__}")
    path = os.fspath(library)
    if len(path) == 0:
        raise ValueError("library is an empty path")
    if ("\0" if isinstance(path, str) else b"\0") in path:
        raise ValueError("library path contains a NUL character")
    return path


def _library_error(path):
    """Why no scanner was made from the library at path: a missing file is
    told from one that cannot be read and one that is refused."""
    try:
        with open(path, "rb"):
            pass
    except FileNotFoundError:
        return LibraryNotFoundError(path)
    except OSError as error:
        return LibraryError(path, f"cannot read it: {error.strerror}")
    return LibraryRefusedError(path)


class ScannerBase:
    """One scanner of the scanner library over a signature library: opened
    by __init__, released by close() (or the `with` block, or when dropped).
    A scan made while another thread's scan on the same object is under way
    raises RuntimeError instead of corrupting it."""

    def __init__(self, library=None, archives=True, show_matches=False):
        path = _library_path(library)
        self._handle = None
        self._busy = threading.Lock()
        # A missing file is told before the scanner library is looked for.
        if not os.path.exists(path):
            raise LibraryNotFoundError(path)
        self._library = load()
        options = _Options()
        self._library.options_init(ctypes.byref(options))
        options.lookInsideArchives = 1 if archives else 0
        options.showMatches = 1 if show_matches else 0
        handle = ctypes.c_void_p()
        error = ctypes.c_void_p()
        status = self._library.open(text(path), ctypes.byref(options), ctypes.byref(handle),
                                    ctypes.byref(error))
        if status != _OK:
            message = ctypes.string_at(error.value).decode("utf-8", "replace") if error else ""
            self._library.free_string(error)
            if status == _OUT_OF_MEMORY:
                raise MemoryError("out of memory while loading the library")
            raise _library_error(path) if status == _NO_LIBRARY else ValueError(message)
        self._handle = handle
        self.library = None if library is None else os.fspath(library)

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def __del__(self):
        self.close()

    def close(self):
        """Releases the scanner; further scans raise ValueError."""
        handle, self._handle = getattr(self, "_handle", None), None
        if handle:
            self._library.free(handle)

    @property
    def closed(self):
        return self._handle is None

    @property
    def archives_off(self):
        """Why archives are not looked inside ("--no-archives", or that this
        build has no archive support); None when they are."""
        self._check_open()
        why = self._library.archives_off(self._handle)
        return None if why is None else why.decode("utf-8")

    def _records_of_path(self, path):
        if not isinstance(path, (str, bytes, os.PathLike)):
            raise TypeError(f"path must be str, bytes or os.PathLike, not {type(path).__name__}")
        return self._collect(lambda callback: self._library.scan_path(
            self._handle, text(path), callback, None))

    def _record_of_memory(self, address, length, name):
        """address: an int or a bytes object holding length bytes."""
        return self._collect(lambda callback: self._library.scan_memory(
            self._handle, address, length, text(name), callback, None))[0]

    def _record_of_stream(self, reader, name):
        """reader: a StreamReader over the stream."""
        pull = _Reader(reader.read_into)
        record = self._collect(lambda callback: self._library.scan_stream(
            self._handle, pull, None, text(name), callback, None))[0]
        reader.raise_if_broken()
        if reader.failure is not None and record.get("status") == "error":
            record["reason"] = f"cannot read the stream: {reader.failure}"
        return record

    def _collect(self, scan):
        self._check_open()
        if not self._busy.acquire(blocking=False):
            kind = type(self).__name__
            raise RuntimeError(f"a vorbask {kind} is in use by another thread: "
                               f"give each thread its own {kind}")
        try:
            lines = []
            callback = _Callback(lambda user, record, length: lines.append(
                ctypes.string_at(record, length)) or 0)
            status = scan(callback)
        finally:
            self._busy.release()
        if status == _OUT_OF_MEMORY:
            raise MemoryError("out of memory while scanning")
        if status != _OK:
            raise ValueError(f"the scanner library refused the call (status {status})")
        return [json.loads(line) for line in lines]

    def _check_open(self):
        if self._handle is None:
            raise ValueError("the scanner is closed")

    def __repr__(self):
        state = "closed" if self._handle is None else (self.library or "default library")
        return f"<vorbask.{type(self).__name__} {state}>"
