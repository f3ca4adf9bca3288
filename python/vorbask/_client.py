"""A client of the scanning service (`vorbask serve`), with the standard
library's http.client, over a Unix socket or TCP:

    with vorbask.Client("/run/vorbask.sock") as client:   # or "http://127.0.0.1:3310"
        record = client.scan_file("upload.bin")
        print(record["status"], record["detections"])

Each scan returns the record that `vorbask scan --json` prints for the same
bytes, as a dict (docs/scan-json.md). Files and streams are sent in pieces
as they are read, never held whole. One connection is kept open and reused;
a Client is for one thread at a time.
"""

import http.client
import json
import os
import socket
import urllib.parse

from ._errors import VorbaskError

_PIECE = 1 << 20


class ServiceError(VorbaskError):
    """The service refused a request or could not be reached; status is the
    HTTP status (0 when there was no answer)."""

    def __init__(self, status, message):
        super().__init__(status, message)
        self.status = status
        self.message = message

    def __str__(self):
        return f"vorbask serve answered {self.status}: {self.message}" if self.status \
            else f"vorbask serve: {self.message}"


class _UnixConnection(http.client.HTTPConnection):
    def __init__(self, path, timeout):
        super().__init__("localhost", timeout=timeout)
        self._socket_path = path

    def connect(self):
        connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            connection.settimeout(self.timeout)
            connection.connect(self._socket_path)
        except OSError:
            connection.close()
            raise
        self.sock = connection


def _pieces(stream):
    while True:
        piece = stream.read(_PIECE)
        if not piece:
            return
        yield piece


class Client:
    """address: the path of the service's Unix socket, or http://HOST:PORT."""

    def __init__(self, address, timeout=300):
        address = os.fspath(address)
        if address.startswith("http://"):
            parts = urllib.parse.urlsplit(address)
            self._connect = lambda: http.client.HTTPConnection(parts.hostname, parts.port or 80,
                                                               timeout=timeout)
        else:
            self._connect = lambda: _UnixConnection(address, timeout)
        self._connection = None

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def close(self):
        if self._connection is not None:
            self._connection.close()
            self._connection = None

    def scan_bytes(self, data, name="-", show_matches=False, **limits):
        """The record of data (bytes-like). limits: archives=False, or
        max_archive_depth, max_member_size... (at most the server's)."""
        return self._scan(bytes(data), name, show_matches, limits)

    def scan_file(self, path, name=None, show_matches=False, **limits):
        """The record of the file at path, sent as it is read; its name is
        the path unless another is given."""
        with open(path, "rb") as stream:
            size = os.fstat(stream.fileno()).st_size
            headers = {"Content-Length": str(size)}
            return self._scan(stream, os.fspath(path) if name is None else name, show_matches,
                              limits, headers)

    def scan_stream(self, stream, name="-", show_matches=False, **limits):
        """The record of what stream (any object with read) gives until its
        end, sent in pieces as it is read (chunked)."""
        return self._scan(_pieces(stream), name, show_matches, limits,
                          {"Transfer-Encoding": "chunked"}, chunked=True)

    def health(self):
        return self._request("GET", "/health")

    def version(self):
        return self._request("GET", "/version")

    def reload(self):
        """Has the service load its library again; ServiceError when it refused."""
        return self._request("POST", "/reload")

    def _scan(self, body, name, show_matches, limits, headers=None, chunked=False):
        query = {"name": name}
        if show_matches:
            query["show_matches"] = "1"
        for key, value in limits.items():
            query[key] = ("1" if value else "0") if isinstance(value, bool) else str(value)
        return self._request("POST", "/scan?" + urllib.parse.urlencode(query), body,
                             headers or {}, chunked)

    def _request(self, method, path, body=None, headers=None, chunked=False):
        if self._connection is None:
            self._connection = self._connect()
        try:
            self._connection.request(method, path, body=body, headers=headers or {},
                                     encode_chunked=chunked)
            response = self._connection.getresponse()
            text = response.read().decode("utf-8")
        except (OSError, http.client.HTTPException) as error:
            self.close()
            raise ServiceError(0, str(error)) from error
        if response.getheader("Connection", "").lower() == "close":
            self.close()
        try:
            answer = json.loads(text)
        except ValueError:  # not ours: an answer of the HTTP layer, or of something else
            raise ServiceError(response.status, text.strip()) from None
        if response.status != 200:
            raise ServiceError(response.status, answer.get("error", text))
        return answer
