#!/usr/bin/env python3
"""Starts local rendering services for a test program that can't start
programs of the build machine itself (a Windows test program under Wine).

Usage: service_launcher.py COMMAND [ARGS...]

Runs COMMAND with KAVELO_TEST_SERVICE_LAUNCHER=127.0.0.1:PORT in its
environment and exits with its status. Each connection to that loopback port
gets a fresh tools/service/render_service.py: its ready line (one JSON
object) is sent back, and the service is stopped when the connection
closes."""
import os
import socket
import subprocess
import sys
import threading

SERVICE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "service",
                       "render_service.py")


def serve_one(conn):
    with conn:
        service = subprocess.Popen([sys.executable, SERVICE, "--quiet"], stdout=subprocess.PIPE)
        try:
            ready = service.stdout.readline()
            conn.sendall(ready if ready.endswith(b"\n") else ready + b"\n")
            # Anything the client sends is ignored; its closing stops the service.
            while conn.recv(4096):
                pass
        except OSError:
            pass
        finally:
            service.terminate()
            try:
                service.wait(timeout=10)
            except subprocess.TimeoutExpired:
                service.kill()
                service.wait()


def accept_loop(listener):
    while True:
        try:
            conn, _ = listener.accept()
        except OSError:
            return
        threading.Thread(target=serve_one, args=(conn,), daemon=True).start()


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    threading.Thread(target=accept_loop, args=(listener,), daemon=True).start()
    env = dict(os.environ)
    env["KAVELO_TEST_SERVICE_LAUNCHER"] = "127.0.0.1:%d" % listener.getsockname()[1]
    status = subprocess.call(sys.argv[1:], env=env)
    listener.close()
    sys.exit(status)


if __name__ == "__main__":
    main()
