"""The exceptions of the vorbask package. Each keeps the values it was made
from as its args, so that it pickles (a Dask worker sends it to the client)."""

import errno
import os
import shlex


class VorbaskError(Exception):
    """Base of every error of this package."""


class ModuleLoadError(VorbaskError, OSError):
    """The vorbask module (libvorbask.so, vorbask.dll) cannot be found or loaded."""


class LibraryError(VorbaskError):
    """A scanner cannot be made from a signature library file; path names it."""

    def __init__(self, path, problem):
        super().__init__(path, problem)
        self.path = path
        self.problem = problem

    def __str__(self):
        return f"cannot use the signature library {self.path!r}: {self.problem}"


class LibraryNotFoundError(LibraryError, FileNotFoundError):
    """The signature library file does not exist."""

    def __init__(self, path):
        super().__init__(path, "no such file")
        self.errno = errno.ENOENT
        self.strerror = os.strerror(errno.ENOENT)
        self.filename = path

    def __reduce__(self):
        return (type(self), (self.path,))

    def __str__(self):
        return f"signature library not found: {self.path!r}"


class LibraryRefusedError(LibraryError):
    """The file exists and can be read, but the module refuses it: it is not a
    signature library, is damaged, or does not fit in memory."""

    def __init__(self, path):
        super().__init__(path, "refused by the module")

    def __reduce__(self):
        return (type(self), (self.path,))

    def __str__(self):
        return (f"the vorbask module refused the signature library {self.path!r}: it is not a "
                f"library, is damaged, or does not fit in memory "
                f"(`vorbask check {shlex.quote(os.fsdecode(self.path))}` tells which)")


class FileSkippedError(VorbaskError, ValueError):
    """A file that is not scanned on purpose: reason says why (the words of
    `vorbask scan`, such as "empty file"); size is its size when known."""

    def __init__(self, path, reason, size=None):
        super().__init__(path, reason, size)
        self.path = path
        self.reason = reason
        self.size = size

    def __str__(self):
        return f"{self.path!r} is not scanned: {self.reason}"
