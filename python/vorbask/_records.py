"""Records of the files that the walk reports without a scan, with the fields
and meaning of the lines of `vorbask scan --json`:

    {"path": ..., "size": int or None, "status": "clean" | "detected" |
     "skipped" | "error", "detections": [{"name": ..., "level": 1 | 2}],
     "reason": ...}    (reason only for skipped and error)

and the walk that turns the paths a user names into files to scan, in the
tool's order: the paths as given, each directory's entries sorted by name
(as bytes), depth first. Symbolic links inside directories are skipped unless
followed; a directory is entered at most once (known by device and file
number), so link loops end. What cannot be scanned is reported at once as a
record, never dropped.

A path as shown in a record is the path as given, or for an entry of a
directory that directory's shown path, the separator and the name; names that
are not valid UTF-8 show U+FFFD in place of each invalid part.
"""

import os
import stat



def shown(path):
    """A path as records show it: str, invalid UTF-8 replaced."""
    return os.fsencode(path).decode("utf-8", "replace")


def record(path, status, size=None, detections=(), reason=None):
    result = {"path": shown(path), "size": size, "status": status,
              "detections": [{"name": d.name, "level": d.level} for d in detections]}
    if reason is not None:
        result["reason"] = reason
    return result


def error_record(path, error, size=None):
    return record(path, "error", size, reason=error.strerror or str(error))


class Walk:
    """Yields, in order, ("scan", path) for a file to scan and ("record",
    record) for one that is reported without a scan."""

    def __init__(self, follow_symlinks=False):
        self.follow_symlinks = follow_symlinks
        self.visited = set()

    def paths(self, paths):
        for path in paths:
            yield from self.path(path)

    def path(self, path):
        try:
            info = os.stat(path)  # a link the user names is followed
        except OSError as error:
            yield "record", error_record(path, error)
            return
        if stat.S_ISDIR(info.st_mode):
            yield from self.directory(path)
        else:
            # Regular files are mapped; pipes and devices named by the user
            # are read whole.
            yield "scan", path

    def directory(self, path):
        stack = []
        yield from self.enter(path, stack)
        while stack:
            identity, entries = stack[-1]
            if not entries:
                stack.pop()
                continue
            yield from self.entry(entries.pop(), stack)

    def entry(self, path, stack):
        try:
            info = os.lstat(path)
            if stat.S_ISLNK(info.st_mode):
                if not self.follow_symlinks:
                    yield "record", record(path, "skipped", reason="symbolic link not followed")
                    return
                info = os.stat(path)
        except OSError as error:
            yield "record", error_record(path, error)
            return
        if stat.S_ISDIR(info.st_mode):
            yield from self.enter(path, stack)
        elif stat.S_ISREG(info.st_mode):
            yield "scan", path
        else:
            yield "record", record(path, "skipped", reason="not a regular file")

    def enter(self, path, stack):
        try:
            info = os.stat(path)
        except OSError as error:
            yield "record", error_record(path, error)
            return
        identity = (info.st_dev, info.st_ino)
        if any(identity == entered for entered, _ in stack):
            yield "record", record(path, "skipped",
                                   reason="link loop: leads back to a directory being scanned")
            return
        if identity in self.visited:
            yield "record", record(path, "skipped",
                                   reason="directory already scanned through another path")
            return
        try:
            with os.scandir(path) as listing:
                names = [entry.name for entry in listing]
        except OSError as error:
            yield "record", record(path, "error",
                                   reason=f"cannot read the directory: {error.strerror}")
            return
        self.visited.add(identity)
        # Sorted by the bytes of the names, last first: entries are popped.
        names.sort(key=os.fsencode, reverse=True)
        stack.append((identity, [os.path.join(path, name) for name in names]))
