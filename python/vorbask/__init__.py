"""Python binding of the vorbask signature-scanning module.

    import vorbask
    with vorbask.Scanner() as scanner:            # the default library
        for name, level in scanner.scan_file("suspect.bin"):
            print(name, level)

The module itself (libvorbask.so.1, vorbask.dll) is loaded through ctypes on
first use: from the file named by VORBASK_MODULE, from beside this package,
or through the system's loader, and the scanner library beside it. Scanner
gives the detections of files, bytes and streams, archives looked inside;
RecordScanner, on the same scanner, the records of `vorbask scan --json`.
vorbask.distributed scans trees on a Dask cluster with it. Client sends
bytes, files and streams to a scanning service (`vorbask serve`) and gets
the same records back.
"""

from ._version import __version__
from ._errors import (FileSkippedError, LibraryError, LibraryNotFoundError, LibraryRefusedError,
                      ModuleLoadError, VorbaskError)
from ._records_scanner import RecordScanner
from ._scanner import Detection, Scanner
from ._client import Client, ServiceError

__all__ = ["__version__", "Client", "Detection", "FileSkippedError", "LibraryError",
           "LibraryNotFoundError", "LibraryRefusedError", "ModuleLoadError", "RecordScanner",
           "Scanner", "ServiceError", "VorbaskError"]
