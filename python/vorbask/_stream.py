"""A Python readable object as the read callback of the scanner library's
stream call: bytes are read into the library's buffer with readinto where
the object has it (files, sockets' makefile, pipes: no copy), else through
read. A read that raises OSError ends the stream as one that cannot be read
(the record says so); anything else raised is kept and raised again once the
call returns, since an exception cannot cross the library."""

import ctypes

# The most bytes asked of read() at once: some objects make a buffer of the
# size asked before they know how much there is.
_MOST_PER_READ = 1 << 20


class StreamReader:
    def __init__(self, readable):
        self._readinto = getattr(readable, "readinto", None)
        self._read = getattr(readable, "read", None)
        if not callable(self._readinto) and not callable(self._read):
            raise TypeError(f"a stream must have readinto() or read(), "
                            f"not {type(readable).__name__}")
        self.failure = None  # the OSError that ended the stream
        self._broken = None  # anything else raised while reading

    def read_into(self, user, buffer, capacity):
        """The read callback: bytes read, 0 at the end, -1 when the stream
        cannot be read."""
        try:
            if callable(self._readinto):
                return self._read_with_readinto(buffer, capacity)
            return self._read_with_read(buffer, capacity)
        except OSError as error:
            self.failure = error
        except BaseException as error:  # raised again after the call
            self._broken = error
        return -1

    def _read_with_readinto(self, buffer, capacity):
        window = (ctypes.c_char * capacity).from_address(buffer)
        count = self._readinto(memoryview(window).cast("B"))
        if count is None:
            raise BlockingIOError("the stream has no bytes ready: it is non-blocking")
        return count

    def _read_with_read(self, buffer, capacity):
        data = self._read(min(capacity, _MOST_PER_READ))
        if data is None:
            raise BlockingIOError("the stream has no bytes ready: it is non-blocking")
        if isinstance(data, str):
            raise TypeError("the stream gave str: open it in binary mode")
        data = data if isinstance(data, bytes) else memoryview(data).cast("B").tobytes()
        if len(data) > capacity:
            raise ValueError(f"the stream gave {len(data)} bytes when asked for {capacity}")
        ctypes.memmove(buffer, data, len(data))
        return len(data)

    def raise_if_broken(self):
        if self._broken is not None:
            broken, self._broken = self._broken, None
            raise broken
