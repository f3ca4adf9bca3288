"""`vorbask serve` answers each route as a user of the service expects, with
curl as the client: the records of POST /scan are those of a local
`vorbask scan --json`, over the Unix socket and over TCP alike."""

import io
import json
import shutil
import signal
import socket
import subprocess
import time
import unittest
import zipfile

from serve_support import (CLEAN, DETECTED, TOOL, Server, TemporaryFolder, build_library,
                           curl, local_record)


def zipped(name, data):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr(name, data)
    return buffer.getvalue()


class RoutesTest(TemporaryFolder, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.library = build_library(cls.folder)
        cls.server = Server(cls.library, cls.folder, "--max-body", "1M", "--threads", "2")
        cls.tcp = f"http://127.0.0.1:{cls.server.port}"

    @classmethod
    def tearDownClass(cls):
        status = cls.server.stop()
        log = cls.server.log_text()
        super().tearDownClass()
        assert status == 0, log
        # A line for each request, and never any of their content.
        assert "request 1: " in log and "ALPHA-7Q" not in log and "mail" not in log, log

    def over_both(self, path, *arguments, data=None):
        """The answers over the Unix socket and over TCP, which must agree."""
        unix = curl("--unix-socket", str(self.server.socket), "http://localhost" + path,
                    *arguments, data=data)
        tcp = curl(self.tcp + path, *arguments, data=data)
        self.assertEqual(unix, tcp)
        return unix

    def test_scans_give_the_records_of_a_local_scan(self):
        cases = [
            ("detected", DETECTED, "", []),
            ("clean", CLEAN, "", []),
            ("empty", b"", "", []),
            ("named", DETECTED, "?name=mail%2F1.eml", []),
            ("matches", DETECTED, "?show_matches=1", ["--show-matches"]),
            ("archive", zipped("inner.txt", DETECTED), "", []),
            ("archive not opened", zipped("inner.txt", DETECTED), "?archives=0", ["--no-archives"]),
        ]
        for label, data, query, options in cases:
            with self.subTest(label):
                status, body = self.over_both("/scan" + query, "--data-binary", "@-", data=data)
                self.assertEqual(status, 200)
                expected = local_record(self.library, data, *options)
                if label == "named":
                    expected = expected.replace('"path":"-"', '"path":"mail/1.eml"')
                self.assertEqual(body.decode(), expected)

    def test_other_routes(self):
        status, body = self.over_both("/health")
        self.assertEqual((status, json.loads(body)), (200, {"status": "ok"}))
        status, body = self.over_both("/version")
        version = json.loads(body)
        self.assertEqual(status, 200)
        self.assertEqual(version["library"]["signatures"], 2)
        self.assertEqual(version["library"]["rules"], 2)
        self.assertEqual(version["library"]["date"][:4], "2024")
        self.assertEqual(version["program"], "vorbask")
        status, body = curl(self.tcp + "/metrics")  # counts that move: one socket
        self.assertEqual(status, 200)
        self.assertIn(b'vorbask_requests_total{outcome="detected"}', body)
        self.assertIn(b"vorbask_request_duration_seconds_bucket{le=\"+Inf\"}", body)

    def test_refusals(self):
        cases = [
            ("unknown path", "/nope", [], 404),
            ("wrong method", "/scan", [], 405),
            ("unknown option", "/scan?colour=red", ["--data-binary", "x"], 400),
            ("bad limit", "/scan?max_archive_depth=0", ["--data-binary", "x"], 400),
            ("limit above the server's", "/scan?max_member_size=999999999999999",
             ["--data-binary", "x"], 400),
            ("option twice", "/scan?name=a&name=b", ["--data-binary", "x"], 400),
            ("too large", "/scan", ["--data-binary", "@-"], 413),
            ("too large, chunked", "/scan",
             ["--data-binary", "@-", "-H", "Transfer-Encoding: chunked"], 413),
        ]
        for label, path, arguments, expected in cases:
            with self.subTest(label):
                data = b"x" * (2 << 20) if "@-" in arguments else None
                status, body = self.over_both(path, *arguments, data=data)
                self.assertEqual(status, expected)
                self.assertIn("error", json.loads(body))
        self.assertEqual(self.server.request("GET", "/health")[0], 200)

    def test_malformed_requests(self):
        cases = [
            ("not HTTP", b"GARBAGE\r\n\r\n"),
            ("headers too large", b"GET /health HTTP/1.1\r\nHost: x\r\nX-Big: " + b"a" * 70000 +
             b"\r\n\r\n"),
            ("bad length", b"POST /scan HTTP/1.1\r\nHost: x\r\nContent-Length: lots\r\n\r\n"),
        ]
        for label, request in cases:
            with self.subTest(label):
                with socket.socket(socket.AF_UNIX) as raw:
                    raw.settimeout(10)
                    raw.connect(str(self.server.socket))
                    try:
                        raw.sendall(request)
                    except OSError:
                        pass  # the server may close before reading it all
                    answer = raw.recv(4096)
                self.assertRegex(answer, rb"^HTTP/1\.1 4\d\d" if answer else b"^$")
        self.assertEqual(self.server.request("GET", "/health")[0], 200)


class SocketActivationTest(TemporaryFolder, unittest.TestCase):
    """Started as systemd starts it (vorbask.socket): the socket is passed in
    LISTEN_FDS, and the server neither needs nor removes a path of its own."""

    def test_serves_on_the_socket_it_is_given(self):
        activate = shutil.which("systemd-socket-activate")
        if activate is None:
            self.skipTest("systemd-socket-activate is not installed")
        library = build_library(self.folder)
        path = self.folder / "activated.sock"
        process = subprocess.Popen([activate, "-l", str(path), str(TOOL), "serve", "-l",
                                    str(library)], stderr=subprocess.PIPE)
        try:
            deadline = time.monotonic() + 10
            while not path.exists() and time.monotonic() < deadline:
                time.sleep(0.05)
            status, body = curl("--unix-socket", str(path), "http://localhost/scan",
                                "--data-binary", "@-", data=DETECTED)
            self.assertEqual((status, body.decode()), (200, local_record(library, DETECTED)))
        finally:
            process.send_signal(signal.SIGTERM)
            self.assertEqual(process.wait(20), 0)
            process.stderr.close()


if __name__ == "__main__":
    unittest.main()
