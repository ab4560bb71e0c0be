#!/usr/bin/env python3
"""Starts local rendering services for a test program that can't start
programs of the build machine itself (a Windows test program under Wine).

Usage: service_launcher.py COMMAND [ARGS...]

Runs COMMAND with KAVELO_TEST_SERVICE_LAUNCHER=127.0.0.1:PORT in its
environment and exits with its status. Each connection to that loopback port
gets a fresh tools/service/render_service.py: its ready line (one JSON
object) is sent back, and the service is stopped when the connection
closes, and at the latest when COMMAND has ended: no service outlives the
launcher (one would hold the launcher's output open, and a test runner
reading it would wait for it)."""
import os
import socket
import subprocess
import sys
import threading

SERVICE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "service",
                       "render_service.py")


class Services:
    """The services running now; once closed, a new one is stopped at once."""

    def __init__(self):
        self.lock = threading.Lock()
        self.running = set()
        self.closed = False

    def start(self):
        service = subprocess.Popen([sys.executable, SERVICE, "--quiet"], stdout=subprocess.PIPE)
        with self.lock:
            if not self.closed:
                self.running.add(service)
                return service
        stop(service)
        return None

    def done(self, service):
        stop(service)
        with self.lock:
            self.running.discard(service)

    def close(self):
        # A program's sockets can close after the program itself has ended
        # (under Wine the server closes them when it gets to it), so the
        # services still running are stopped here rather than left behind.
        with self.lock:
            self.closed = True
            left = list(self.running)
            self.running.clear()
        for service in left:
            stop(service)


def stop(service):
    service.terminate()
    try:
        service.wait(timeout=10)
    except subprocess.TimeoutExpired:
        service.kill()
        service.wait()


def serve_one(conn, services):
    with conn:
        service = services.start()
        if service is None:
            return
        try:
            ready = service.stdout.readline()
            conn.sendall(ready if ready.endswith(b"\n") else ready + b"\n")
            # Anything the client sends is ignored; its closing stops the service.
            while conn.recv(4096):
                pass
        except OSError:
            pass
        finally:
            services.done(service)


def accept_loop(listener, services):
    while True:
        try:
            conn, _ = listener.accept()
        except OSError:
            return
        threading.Thread(target=serve_one, args=(conn, services), daemon=True).start()


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    services = Services()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    threading.Thread(target=accept_loop, args=(listener, services), daemon=True).start()
    env = dict(os.environ)
    env["KAVELO_TEST_SERVICE_LAUNCHER"] = "127.0.0.1:%d" % listener.getsockname()[1]
    status = subprocess.call(sys.argv[1:], env=env)
    listener.close()
    services.close()
    sys.exit(status)


if __name__ == "__main__":
    main()
