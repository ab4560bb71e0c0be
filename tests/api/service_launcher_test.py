"""The service launcher leaves no service behind. A program's socket can
close after the program itself has ended (under Wine the server closes it
when it gets to it); a service still running then would hold the launcher's
output open, and the test runner reading it would wait until its time limit.

    service_launcher_test.py [unittest arguments]
"""
import os
import select
import signal
import subprocess
import sys
import time
import unittest

LAUNCHER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "service_launcher.py")

# Asks the launcher for a service, then ends while a child of its own keeps
# the connection open a few seconds longer, its output elsewhere.
CLIENT = r"""
import os, socket, subprocess, sys
host, port = os.environ["KAVELO_TEST_SERVICE_LAUNCHER"].rsplit(":", 1)
conn = socket.create_connection((host, int(port)))
ready = conn.makefile("rb").readline()
print(ready.decode().strip(), flush=True)
subprocess.Popen([sys.executable, "-c", "import time; time.sleep(3)"], pass_fds=[conn.fileno()],
                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
"""


class ServiceLauncherTest(unittest.TestCase):
    def test_output_ends_with_the_program_when_its_socket_outlives_it(self):
        launcher = subprocess.Popen([sys.executable, LAUNCHER, sys.executable, "-c", CLIENT],
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
        try:
            output, ended = b"", False
            deadline = time.monotonic() + 30
            while not ended and time.monotonic() < deadline:
                if not select.select([launcher.stdout], [], [], deadline - time.monotonic())[0]:
                    break
                chunk = os.read(launcher.stdout.fileno(), 4096)
                output += chunk
                ended = not chunk
            self.assertIn(b'"base_url"', output, "the program got its service")
            self.assertEqual(launcher.wait(timeout=30), 0)
            self.assertTrue(ended, "a service outlived the launcher and holds its output")
        finally:
            # Whatever is left of the run (a service left behind) ends with it.
            try:
                os.killpg(launcher.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            launcher.wait()
            launcher.stdout.close()


if __name__ == "__main__":
    unittest.main()
