"""Scanning on a Dask cluster.

    from dask.distributed import Client
    import vorbask.distributed

    client = Client("tcp://scheduler:8786")
    for record in vorbask.distributed.scan(["/data/incoming"], client=client):
        print(record)

scan() walks the paths here, on the client, in the order of `vorbask scan`,
and sends the files to the cluster's workers in batches. Every worker thread
keeps one RecordScanner per library across tasks (each thread's scanner has
its own buffers over tables shared in the process, so the threads of a
worker scan in parallel), which scans each file as
`vorbask scan` does, archives looked inside. The records come back in the
order of the walk, the same as the lines of `vorbask scan --json`.

What each worker needs: this package importable, the vorbask module and the
scanner library beside it (see the package's documentation: VORBASK_MODULE,
VORBASK_SCANNER, beside the package, or the system's loader), the signature
library (the library path given to
scan(), or the default library beside the module), and the files themselves
under the same paths as on the client (a shared file system).
"""

import collections
import os
import threading

from ._records import Walk
from ._records_scanner import RecordScanner

_workers = threading.local()


def _thread_scanner(library):
    """This worker thread's RecordScanner for the library, made on first use."""
    scanners = getattr(_workers, "scanners", None)
    if scanners is None:
        scanners = _workers.scanners = {}
    if library not in scanners:
        scanners[library] = RecordScanner(library)
    return scanners[library]


def _scan_batch(items, library):
    """Runs on a worker: the records of a batch of walk items, in order."""
    scanner = None
    records = []
    for kind, value in items:
        if kind == "record":
            records.append(value)
            continue
        if scanner is None:
            scanner = _thread_scanner(library)
        records.extend(scanner.scan_file(value))
    return records


def scan(paths, client=None, library=None, follow_symlinks=False, batch_size=256, ahead=None):
    """Scans files and directory trees on a Dask cluster; yields one record
    per file, in the order of the walk.

    paths: the files and directories to scan (a single path is taken as one).
    client: a dask.distributed Client; by default the current one.
    library: the signature library's path as the workers see it; None for
        each worker's default library.
    follow_symlinks: follow symbolic links met inside directories.
    batch_size: files per task (entries reported without a scan count too).
        A task costs the cluster milliseconds of its own: with small files,
        fewer than a few hundred per task leave the workers waiting
        (docs/performance.md, "Python and Dask").
    ahead: batches in flight at most; by default twice the cluster's threads.

    A worker that cannot load the module or the library raises its error
    (ModuleLoadError, LibraryNotFoundError, ...) here.
    """
    if client is None:
        from distributed import get_client
        client = get_client()
    if isinstance(paths, (str, bytes, os.PathLike)):
        paths = [paths]
    if library is not None:
        library = os.fspath(library)
    if batch_size < 1:
        raise ValueError("batch_size must be at least 1")
    if ahead is None:
        ahead = max(2, 2 * sum(client.nthreads().values()))
    in_flight = collections.deque()
    try:
        batch = []
        for item in Walk(follow_symlinks).paths(paths):
            batch.append(item)
            if len(batch) == batch_size:
                in_flight.append(client.submit(_scan_batch, batch, library, pure=False))
                batch = []
                while len(in_flight) > ahead:
                    yield from in_flight.popleft().result()
        if batch:
            in_flight.append(client.submit(_scan_batch, batch, library, pure=False))
        while in_flight:
            yield from in_flight.popleft().result()
    finally:
        # Stopped early, or a batch failed: what is still under way is dropped.
        for future in in_flight:
            future.cancel()
