"""What the tests of `vorbask serve` share: a server started on a temporary
Unix socket and a loopback port and stopped by the test, a library built
for them, HTTP over the Unix socket with the standard library, and curl."""

import http.client
import os
import pathlib
import re
import signal
import socket
import subprocess
import tempfile
import time

TOOL = pathlib.Path(os.environ["VORBASK_TOOL"])

SOURCE = r"""
build-time "2024-03-05T06:07:08Z";
signature 1 alpha exact-case = "ALPHA-7Q";
signature 2 beta exact-case = "BETA-7Q";
rule 1 first "First" reportable = alpha;
rule 2 probable "Probable" reportable = beta * 0.75;
"""
DETECTED = b"...ALPHA-7Q...BETA-7Q..."
CLEAN = b"nothing to see here" * 100


def build_library(directory, name="test.vlb", source=SOURCE):
    directory = pathlib.Path(directory)
    rules = directory / (name + ".vrs")
    rules.write_text(source, encoding="utf-8")
    output = directory / name
    subprocess.run([str(TOOL), "build", str(rules), "-o", str(output)], check=True,
                   capture_output=True)
    return output


def local_record(library, data, *options):
    """The JSON line of `vorbask scan --json` for data given on standard input."""
    done = subprocess.run([str(TOOL), "scan", "--json", "--no-summary", "-l", str(library),
                           *options, "-"], input=data, capture_output=True)
    return done.stdout.decode("utf-8")


class UnixConnection(http.client.HTTPConnection):
    """HTTP/1.1 over a Unix socket."""

    def __init__(self, path, timeout=20):
        super().__init__("localhost", timeout=timeout)
        self.path = str(path)

    def connect(self):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(self.timeout)
        self.sock.connect(self.path)


class Server:
    """`vorbask serve` on a temporary Unix socket and a loopback port."""

    def __init__(self, library, directory, *options):
        self.directory = pathlib.Path(directory)
        self.socket = self.directory / "serve.sock"
        self.log_path = self.directory / "serve.log"
        self.log = open(self.log_path, "wb")
        self.process = subprocess.Popen(
            [str(TOOL), "serve", "-l", str(library), "--socket", str(self.socket),
             "--listen", "127.0.0.1:0", *options],
            stdout=subprocess.DEVNULL, stderr=self.log)
        self.port = None
        deadline = time.monotonic() + 20
        while self.port is None:
            found = re.search(r"listening on 127\.0\.0\.1:(\d+)", self.log_text())
            if found:
                self.port = int(found.group(1))
            elif self.process.poll() is not None or time.monotonic() > deadline:
                raise AssertionError("the server did not start:\n" + self.log_text())
            else:
                time.sleep(0.05)

    def log_text(self):
        return self.log_path.read_text(errors="replace")

    def connection(self, timeout=20):
        return UnixConnection(self.socket, timeout)

    def request(self, method, path, body=None, headers=None):
        """(status, headers, body) of one request over the Unix socket."""
        connection = self.connection()
        try:
            connection.request(method, path, body=body, headers=headers or {})
            response = connection.getresponse()
            return response.status, dict(response.getheaders()), response.read()
        finally:
            connection.close()

    def metric(self, name):
        status, _, body = self.request("GET", "/metrics")
        assert status == 200
        found = re.search("^" + re.escape(name) + r" (\S+)$", body.decode(), re.MULTILINE)
        return float(found.group(1)) if found else None

    def stop(self, timeout=20):
        """SIGTERM; the exit status."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            return self.process.wait(timeout)
        finally:
            if self.process.poll() is None:
                self.process.kill()
                self.process.wait()
            self.log.close()


def curl(*arguments, data=None):
    """(status, body) of curl given arguments; data goes as the body."""
    done = subprocess.run(["curl", "-sS", "-o", "-", "-w", "\n%{http_code}", *arguments],
                          input=data, capture_output=True, timeout=30)
    body, _, status = done.stdout.rpartition(b"\n")
    return int(status or 0), body


class TemporaryFolder:
    @classmethod
    def setUpClass(cls):
        cls._scratch = tempfile.TemporaryDirectory(prefix="vorbask-serve-")
        cls.folder = pathlib.Path(cls._scratch.name)

    @classmethod
    def tearDownClass(cls):
        cls._scratch.cleanup()
