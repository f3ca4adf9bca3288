"""RecordScanner: the scanner library (libvorbask-scanner.so.1,
vorbask-scanner.dll) through ctypes, giving the records of
`vorbask scan --json`.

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
    """The scanner library, loaded once; ModuleLoadError when it cannot be."""
    global _loaded
    with _loading:
        if _loaded is None:
            tried = []
            for candidate in _candidates():
                try:
                    _loaded = _ScannerLibrary(candidate)
                    break
                except OSError as error:
                    tried.append(f"{candidate}: {error}")
            else:
                raise ModuleLoadError("cannot load the vorbask scanner library (" +
                                      "; ".join(tried) + ")")
        return _loaded


def _text(path):
    """A path as the scanner library takes it: UTF-8 on Windows, the file
    system's bytes elsewhere."""
    if _module.WINDOWS:
        return os.fsdecode(path).encode("utf-8")
    return os.fsencode(path)


class RecordScanner:
    """Scans files, folders and blocks of bytes as `vorbask scan --json` does,
    archives looked inside, and gives its records: dicts with the fields of
    docs/scan-json.md, equal to the tool's lines for the same input.

    RecordScanner() uses the default library beside the module;
    RecordScanner(path) the library at path. archives=False is --no-archives;
    show_matches=True is --show-matches. Use it as a context manager, or call
    close(). It serves one call at a time: give each thread its own.
    """

    def __init__(self, library=None, archives=True, show_matches=False):
        self._library = load()
        self._handle = None
        self._busy = threading.Lock()
        options = _Options()
        self._library.options_init(ctypes.byref(options))
        options.lookInsideArchives = 1 if archives else 0
        options.showMatches = 1 if show_matches else 0
        handle = ctypes.c_void_p()
        error = ctypes.c_void_p()
        path = None if library is None else _text(library)
        status = self._library.open(path, ctypes.byref(options), ctypes.byref(handle),
                                    ctypes.byref(error))
        if status != _OK:
            message = ctypes.string_at(error.value).decode("utf-8", "replace") if error else ""
            self._library.free_string(error)
            raise self._open_error(status, library, message)
        self._handle = handle
        self.library = None if library is None else os.fspath(library)

    @staticmethod
    def _open_error(status, library, message):
        if status == _OUT_OF_MEMORY:
            return MemoryError("out of memory while loading the library")
        if status != _NO_LIBRARY:
            return ValueError(message)
        path = "the default library" if library is None else os.fspath(library)
        if library is not None and not os.path.exists(library):
            return LibraryNotFoundError(path)
        if library is not None and os.path.isfile(library):
            return LibraryRefusedError(path)
        return LibraryError(path, message)

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def __del__(self):
        self.close()

    def close(self):
        handle, self._handle = getattr(self, "_handle", None), None
        if handle:
            self._library.free(handle)

    @property
    def archives_off(self):
        """Why archives are not looked inside ("--no-archives", or that this
        build has no archive support); None when they are."""
        self._check_open()
        why = self._library.archives_off(self._handle)
        return None if why is None else why.decode("utf-8")

    def scan_file(self, path):
        """The records of path, as `vorbask scan --json PATH` prints them: one
        for a file, one per file for a folder, in the tool's order."""
        if not isinstance(path, (str, bytes, os.PathLike)):
            raise TypeError(f"path must be str, bytes or os.PathLike, not {type(path).__name__}")
        return self._collect(lambda callback: self._library.scan_path(
            self._handle, _text(path), callback, None))

    def scan_bytes(self, data, name="-"):
        """The record of a bytes-like object scanned as the content of a file
        shown as name."""
        if isinstance(data, str):
            raise TypeError("data must be bytes or another bytes-like object, not str")
        block = data if isinstance(data, bytes) else memoryview(data).cast("B").tobytes()
        shown = os.fsdecode(name).encode("utf-8", "surrogateescape")
        records = self._collect(lambda callback: self._library.scan_memory(
            self._handle, block, len(block), shown, callback, None))
        return records[0]

    def _collect(self, scan):
        self._check_open()
        if not self._busy.acquire(blocking=False):
            raise RuntimeError("a vorbask RecordScanner is in use by another thread: "
                               "give each thread its own")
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
        return f"<vorbask.RecordScanner {state}>"
