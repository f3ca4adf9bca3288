"""Finding and loading the vorbask module, the shared library, and the
prototypes of the exports that this package calls.

Where the module is looked for, first match wins:
  1. the file that the environment variable VORBASK_MODULE names (nothing
     else is tried when it is set); VORBASK_LIBRARY, its former name, is
     still read, with a FutureWarning (shown to users by default, where a
     DeprecationWarning from inside a package is not);
  2. beside the package: in the vorbask package folder, then in the folder
     that holds the package;
  3. the system's loader, by the module's file name for the major version
     this package speaks to (libvorbask.so.1; vorbask.dll on the PATH).

On Windows the UTF-16 ("W") exports are used, elsewhere the ANSI ("A") ones,
whose text is UTF-8 there.
"""

import ctypes
import ctypes.util
import os
import pathlib
import sys
import threading
import warnings

from ._errors import ModuleLoadError
from ._version import MAJOR_VERSION

WINDOWS = sys.platform == "win32"
DEFAULT_LIBRARY_NAME = "qzdata.vlb"
MODULE_VARIABLE = "VORBASK_MODULE"
# Its name until 1.0, when "library" meant the module here but the signature
# library everywhere else.
FORMER_MODULE_VARIABLE = "VORBASK_LIBRARY"
# The first bytes of every signature library file.
LIBRARY_FILE_SIGNATURE = b"\xCD\x20\x0D\x0AQZDATA.VLB\x1A\x1A"
# The first bytes of shared libraries: ELF, PE (MZ), Mach-O and universal.
SHARED_LIBRARY_MAGICS = (b"\x7FELF", b"MZ", b"\xFE\xED\xFA\xCE", b"\xFE\xED\xFA\xCF",
                         b"\xCE\xFA\xED\xFE", b"\xCF\xFA\xED\xFE", b"\xCA\xFE\xBA\xBE")

if WINDOWS:
    FILE_NAMES = ("vorbask.dll",)
elif sys.platform == "darwin":
    FILE_NAMES = (f"libvorbask.{MAJOR_VERSION}.dylib", "libvorbask.dylib")
else:
    FILE_NAMES = (f"libvorbask.so.{MAJOR_VERSION}", "libvorbask.so")


class SystemTime(ctypes.Structure):
    """The Win32 SYSTEMTIME that VorbaskGetLibDate fills."""

    _fields_ = [(name, ctypes.c_uint16) for name in (
        "year", "month", "day_of_week", "day", "hour", "minute", "second", "milliseconds")]


if WINDOWS:
    # __stdcall in the 32-bit module; the same as the C convention in 64-bit.
    _FUNCTION_TYPE = ctypes.WINFUNCTYPE
    _TEXT = ctypes.c_wchar_p
else:
    _FUNCTION_TYPE = ctypes.CFUNCTYPE
    _TEXT = ctypes.c_char_p

# void callback(int32_t level, const TEXT* name, uintptr_t user)
Callback = _FUNCTION_TYPE(None, ctypes.c_int32, _TEXT, ctypes.c_size_t)


class Module:
    """The loaded module: the exports used, in this platform's text form."""

    def __init__(self, path):
        loader = ctypes.WinDLL if WINDOWS else ctypes.CDLL
        self.library = loader(path)
        suffix = "W" if WINDOWS else "A"
        self.new = self._export(f"VorbaskNew{suffix}", ctypes.c_void_p, _TEXT)
        self.delete = self._export("VorbaskDelete", None, ctypes.c_void_p)
        self.get_lib_date = self._export("VorbaskGetLibDate", ctypes.c_uint8, ctypes.c_void_p,
                                         ctypes.POINTER(SystemTime))
        self.memory = self._export(f"VorbaskMemory{suffix}", ctypes.c_int32, ctypes.c_void_p,
                                   ctypes.c_void_p, ctypes.c_int32, Callback, ctypes.c_size_t)
        self.path = _file_of(self.library)

    def _export(self, name, result, *arguments):
        function = getattr(self.library, name)
        function.restype = result
        function.argtypes = arguments
        return function

    @property
    def default_library(self):
        """Where the module looks for its default library: beside itself."""
        return os.path.join(os.path.dirname(self.path), DEFAULT_LIBRARY_NAME)


def _file_of(library):
    """The full file name of a loaded library, as the module finds its own."""
    if WINDOWS:
        buffer = ctypes.create_unicode_buffer(32768)
        length = ctypes.windll.kernel32.GetModuleFileNameW(ctypes.c_void_p(library._handle),
                                                           buffer, len(buffer))
        return buffer.value[:length]

    class DlInfo(ctypes.Structure):
        _fields_ = [("fname", ctypes.c_char_p), ("fbase", ctypes.c_void_p),
                    ("sname", ctypes.c_char_p), ("saddr", ctypes.c_void_p)]

    dladdr = _dladdr()
    info = DlInfo()
    address = ctypes.cast(library.VorbaskDelete, ctypes.c_void_p)
    if dladdr(address, ctypes.byref(info)) == 0 or not info.fname:
        raise ModuleLoadError(f"cannot tell where the vorbask module {library._name!r} lies")
    return os.path.realpath(os.fsdecode(info.fname))


def _dladdr():
    for name in (None, ctypes.util.find_library("dl")):
        try:
            function = ctypes.CDLL(name).dladdr
        except (OSError, AttributeError, TypeError):
            continue
        function.restype = ctypes.c_int
        function.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        return function
    raise ModuleLoadError("dladdr is not available: cannot tell where the vorbask module lies")


def _named_in_environment():
    """(variable, path) of the module file that the environment names, or None."""
    named = os.environ.get(MODULE_VARIABLE)
    former = os.environ.get(FORMER_MODULE_VARIABLE)
    if former and named:
        warnings.warn(f"{FORMER_MODULE_VARIABLE} is ignored: {MODULE_VARIABLE} is set and names "
                      f"the vorbask module", FutureWarning)
    elif former:
        warnings.warn(f"{FORMER_MODULE_VARIABLE} is deprecated: name the vorbask module's file "
                      f"in {MODULE_VARIABLE} instead", FutureWarning)
        return FORMER_MODULE_VARIABLE, former
    return (MODULE_VARIABLE, named) if named else None


def _candidates():
    """(where it was looked for, path or name to load), in order."""
    named = _named_in_environment()
    if named:
        return [named]
    package = pathlib.Path(__file__).resolve().parent
    found = []
    for folder in (package, package.parent):
        found += [("beside the package", str(folder / name)) for name in FILE_NAMES
                  if (folder / name).is_file()]
    if WINDOWS:
        system = ctypes.util.find_library("vorbask")
        if system:
            found.append(("the PATH", system))
    else:
        found.append(("the system's loader", FILE_NAMES[0]))
    return found


_lock = threading.Lock()
_loaded = None


def load():
    """The module, loaded on first use and kept for the process."""
    global _loaded
    with _lock:
        if _loaded is None:
            failures = []
            for where, path in _candidates():
                try:
                    _loaded = Module(path)
                    break
                except (OSError, AttributeError) as error:
                    failures.append(f"{path} ({where}): {_why_not_loaded(path, where, error)}")
            else:
                tried = "; ".join(failures) or "nothing found"
                raise ModuleLoadError(
                    f"cannot load the vorbask module ({tried}); install it, or name its file "
                    f"in the environment variable {MODULE_VARIABLE}")
        return _loaded


def _why_not_loaded(path, where, error):
    """The loader's error and, for a file that the environment names, what
    the file is when it is no shared library (a signature library, above all)."""
    if where not in (MODULE_VARIABLE, FORMER_MODULE_VARIABLE):
        return str(error)
    try:
        with open(path, "rb") as file:
            head = file.read(len(LIBRARY_FILE_SIGNATURE))
    except OSError:
        return str(error)
    if head.startswith(LIBRARY_FILE_SIGNATURE):
        return (f"this is a signature library, not the module: {MODULE_VARIABLE} names the "
                f"module's file ({FILE_NAMES[0]}); a signature library is given to "
                f"vorbask.Scanner(path), and the default one ({DEFAULT_LIBRARY_NAME}) lies beside "
                f"the module")
    if not head.startswith(SHARED_LIBRARY_MAGICS):
        return (f"this is not a shared library ({error}): {MODULE_VARIABLE} names the vorbask "
                f"module's file ({FILE_NAMES[0]})")
    return str(error)
