"""`vorbask serve` under faults and load: slow and vanishing clients, a full
queue, reloads (a damaged library among them) under load, SIGTERM under
load, and 64 connections at once. Every answer is checked; bounded in
count and time."""

import json
import os
import signal
import socket
import threading
import time
import unittest

from serve_support import (CLEAN, DETECTED, Server, TemporaryFolder, build_library,
                           local_record)

# Sanitizer and emulator runs are several times slower: shorter load there.
SLOW_BUILD = bool(os.environ.get("VORBASK_SLOW_BUILD"))
LOAD_SECONDS = 2 if SLOW_BUILD else 5


def raw_connection(server, request=b""):
    connection = socket.socket(socket.AF_UNIX)
    connection.settimeout(20)
    connection.connect(str(server.socket))
    if request:
        connection.sendall(request)
    return connection


def scan_headers(length):
    return (b"POST /scan HTTP/1.1\r\nHost: x\r\nContent-Length: " + str(length).encode() +
            b"\r\n\r\n")


class Load:
    """Connections that scan in a loop until stopped, checking every answer
    against the records expected; what went wrong is in failures."""

    def __init__(self, server, connections, expected):
        self.server = server
        self.expected = expected
        self.stopping = threading.Event()
        self.failures = []
        self.answers = 0
        self.lock = threading.Lock()
        self.threads = [threading.Thread(target=self.run, args=(i,)) for i in range(connections)]
        for thread in self.threads:
            thread.start()

    def run(self, index):
        connection = self.server.connection()
        data = DETECTED if index % 2 == 0 else CLEAN
        try:
            while not self.stopping.is_set():
                connection.request("POST", "/scan", body=data)
                response = connection.getresponse()
                body = response.read().decode()
                with self.lock:
                    if response.status != 200 or body != self.expected[data]:
                        self.failures.append((response.status, body))
                    self.answers += 1
        except OSError as error:
            with self.lock:
                self.failures.append(repr(error))
        finally:
            connection.close()

    def stop(self):
        self.stopping.set()
        for thread in self.threads:
            thread.join(30)
        return self.failures


class FaultsTest(TemporaryFolder, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.library = build_library(cls.folder)
        cls.expected = {data: local_record(cls.library, data) for data in (DETECTED, CLEAN)}

    def start(self, *options):
        server = Server(self.library, self.folder, *options)
        self.addCleanup(server.stop)
        return server

    def test_slow_drip_is_answered_408_and_holds_no_thread(self):
        server = self.start("--read-timeout", "2", "--threads", "1")
        drip = raw_connection(server, scan_headers(100))
        started = time.monotonic()
        answer = b""
        while not answer and time.monotonic() - started < 10:
            drip.sendall(b"a")
            # Others are served meanwhile, by the one thread.
            self.assertEqual(server.request("GET", "/health")[0], 200)
            time.sleep(0.4)
            drip.setblocking(False)
            try:
                answer = drip.recv(4096)
            except BlockingIOError:
                pass
            drip.setblocking(True)
        drip.close()
        self.assertRegex(answer, rb"^HTTP/1\.1 408 ")
        self.assertLess(time.monotonic() - started, 6)

    def test_silent_connection_is_closed(self):
        server = self.start("--idle-timeout", "1")
        silent = raw_connection(server, scan_headers(100) + b"abc")
        self.assertEqual(silent.recv(4096), b"")  # closed, after a second
        silent.close()

    def test_client_vanishing_mid_body_frees_its_slot(self):
        server = self.start("--queue", "2")
        for _ in range(4):
            gone = raw_connection(server, scan_headers(1 << 20) + b"x" * 1000)
            time.sleep(0.05)
            gone.close()
        deadline = time.monotonic() + 10
        while server.metric("vorbask_scans_open") != 0 and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(server.metric("vorbask_scans_open"), 0)
        status, _, body = server.request("POST", "/scan", body=DETECTED)
        self.assertEqual((status, body.decode()), (200, self.expected[DETECTED]))
        self.assertIn('vorbask_requests_total{outcome="aborted"} 4',
                      server.request("GET", "/metrics")[2].decode())

    def test_full_queue_is_answered_503_with_retry_after(self):
        server = self.start("--queue", "3")
        held = [raw_connection(server, scan_headers(100) + b"x") for _ in range(3)]
        time.sleep(0.2)
        # Headers and body in one send: the server answers on the headers
        # and may close before a body sent after them is read.
        refused = raw_connection(server, scan_headers(len(DETECTED)) + DETECTED)
        answer = refused.recv(4096)
        refused.close()
        self.assertRegex(answer, rb"^HTTP/1\.1 503 ")
        self.assertIn(b"\r\nRetry-After: 1\r\n", answer)
        for connection in held:
            connection.sendall(b"x" * 99)
            self.assertRegex(connection.recv(4096), rb"^HTTP/1\.1 200 ")
            connection.close()
        self.assertEqual(server.request("POST", "/scan", body=DETECTED)[0], 200)

    def test_reload_keeps_serving_and_refuses_a_damaged_library(self):
        library = build_library(self.folder, "reloaded.vlb")
        server = Server(library, self.folder)
        self.addCleanup(server.stop)
        good = library.read_bytes()
        load = Load(server, 8, self.expected)
        try:
            for round_ in range(6):
                if round_ == 3:
                    library.write_bytes(good[:len(good) // 2])  # damaged
                    status, _, body = server.request("POST", "/reload")
                    self.assertEqual(status, 500)
                    self.assertIn("not reloaded", json.loads(body)["error"])
                    library.write_bytes(good)
                elif round_ % 2:
                    server.process.send_signal(signal.SIGHUP)
                else:
                    self.assertEqual(server.request("POST", "/reload")[0], 200)
                time.sleep(0.3)
        finally:
            failures = load.stop()
        self.assertEqual(failures, [])
        self.assertGreater(load.answers, 0)
        self.assertEqual(server.metric("vorbask_reload_failures_total"), 1)
        deadline = time.monotonic() + 5  # SIGHUP is taken on the main thread
        while server.metric("vorbask_reloads_total") != 5 and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(server.metric("vorbask_reloads_total"), 5)

    def test_sigterm_under_load_finishes_what_runs(self):
        server = self.start("--drain-timeout", "5")
        held = raw_connection(server, scan_headers(len(DETECTED)) + DETECTED[:5])
        time.sleep(0.2)
        load = Load(server, 8, self.expected)
        time.sleep(0.5)
        server.process.send_signal(signal.SIGTERM)
        time.sleep(0.3)
        held.sendall(DETECTED[5:])  # a request open at SIGTERM is still answered
        answer = held.recv(65536)
        held.close()
        failures = load.stop()
        self.assertEqual(server.process.wait(15), 0)
        self.assertRegex(answer, rb"^HTTP/1\.1 200 ")
        self.assertTrue(answer.endswith(self.expected[DETECTED].encode()))
        # Connections cut once the server stopped are the only failures.
        self.assertTrue(all(isinstance(f, str) for f in failures), failures[:3])
        self.assertFalse(server.socket.exists())

    def test_64_connections(self):
        server = self.start()
        load = Load(server, 64, self.expected)
        time.sleep(LOAD_SECONDS)
        failures = load.stop()
        self.assertEqual(failures, [])
        self.assertGreater(load.answers, 64)


if __name__ == "__main__":
    unittest.main()
