"""The Windows service client trusts the Windows certificate store and its own
files, never a file another local user could plant.

On Windows a path the libraries carry from the build machine ("/etc/ssl/...",
a cache folder) names a folder at the root of the current drive, which a
standard user may create. Wine reads such a path on the build machine itself
while one of its drives maps the machine's root (Z:, by default); the Wine
session here has none, so it reads them as Windows does: the program starts
from C:, and the prefix's drive_c stands for that drive.

  LibraryFolders: the cross-built libraries name no build-machine folder, and
    OpenSSL loads no configuration on its own.
  PlantedTrust: in a Wine session of its own, an authority planted where
    curl and OpenSSL looked (curl's default CA file and folder, OpenSSL's
    default certificates) vouches for nothing, and an openssl.cnf planted
    there loads no module into the program; the real client
    (tls_trust_probe.exe) is asked for a loopback HTTPS server whose
    certificate that authority signed.

    planted_trust_test.py WINE_RUN STATE_DIR PROBE_EXE PLANTED_MODULE DEPS_PREFIX [unittest arguments]
"""
import json
import os
import shutil
import ssl
import subprocess
import sys
import tempfile
import threading
import unittest
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

WINE_RUN, STATE, PROBE, MODULE, DEPS = sys.argv[1:6]
del sys.argv[1:6]
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "service"))
from render_service import make_certificates  # noqa: E402

# Where the libraries looked before: curl's defaults were the build machine's,
# and OpenSSL's folders lay under the prefix it was installed to.
OLD_CURL_CA_FILE = "/etc/ssl/certs/ca-certificates.crt"
OLD_CURL_CA_FOLDER = "/etc/ssl/certs"
OLD_OPENSSLDIR = DEPS + "/ssl"
ADMIN_ONLY = "C:/Program Files/"


class LibraryFolders(unittest.TestCase):
    def test_no_build_machine_folder_in_the_tls_libraries(self):
        # The folders they would read from: the build machine's certificates,
        # and those under the prefix they were installed to.
        for name in ("libcrypto.a", "libssl.a", "libcurl.a"):
            with open(os.path.join(DEPS, "lib", name), "rb") as f:
                data = f.read()
            for folder in ("/etc/ssl", os.path.realpath(DEPS)):
                with self.subTest(name, folder=folder):
                    self.assertFalse(folder.encode() in data, "%s names %s" % (name, folder))

    def test_openssl_loads_no_configuration_on_its_own(self):
        with open(os.path.join(DEPS, "include", "openssl", "configuration.h")) as f:
            self.assertRegex(f.read(), r"#\s*define OPENSSL_NO_AUTOLOAD_CONFIG\b")


class Handler(BaseHTTPRequestHandler):
    def do_GET(self):  # noqa: N802
        self.send_response(204)
        self.end_headers()

    def log_message(self, *args):
        pass


class PlantedTrust(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(STATE, ignore_errors=True)
        os.makedirs(STATE)
        cls.log = open(os.path.join(STATE, "wine.log"), "ab")
        cls.addClassCleanup(cls.log.close)
        cls.addClassCleanup(cls.wine, ["--stop"], timeout=60)
        # A fresh prefix, then its Z: drive pointed away from the machine's root.
        cls.wine(["--start"], timeout=240)
        cls.wine(["--stop"], timeout=60)
        prefix = os.path.join(STATE, "wine", "prefix")
        z_drive = os.path.join(prefix, "dosdevices", "z:")
        os.makedirs(os.path.join(STATE, "no-root"))
        os.remove(z_drive)
        os.symlink(os.path.join(STATE, "no-root"), z_drive)
        cls.wine(["--start"], timeout=240)
        cls.drive = os.path.join(prefix, "drive_c")

        # An authority and a loopback server certificate it signed.
        certs = tempfile.mkdtemp(prefix="kavelo-planted-")
        cls.addClassCleanup(shutil.rmtree, certs, True)
        cls.ca, cert, key = make_certificates(certs)
        cls.ca_hash = subprocess.run(["openssl", "x509", "-subject_hash", "-noout", "-in", cls.ca],
                                     capture_output=True, text=True, check=True).stdout.strip()
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        server.daemon_threads = True
        server.socket = context.wrap_socket(server.socket, server_side=True)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        cls.addClassCleanup(server.shutdown)
        cls.url = "https://127.0.0.1:%d/" % server.server_address[1]

        # The probe, and its own copy of the authority (as the development
        # service's is handed to the program), where the session reaches them.
        own = os.path.join(cls.drive, "kavelo-test")
        os.makedirs(own)
        shutil.copy(PROBE, os.path.join(own, "tls_trust_probe.exe"))
        shutil.copy(cls.ca, os.path.join(own, "ca.pem"))
        cls.own_ca = "C:\\kavelo-test\\ca.pem"
        cls.folders = cls.probe("--folders")

    @classmethod
    def wine(cls, args, timeout, **kwargs):
        return subprocess.run([WINE_RUN, "--build", STATE] + args, stdin=subprocess.DEVNULL, stderr=cls.log,
                              timeout=timeout, **kwargs)

    @classmethod
    def probe(cls, *args):
        # Started from C:, so a path without a drive names one on C:. Its
        # output goes to a file: Wine's own processes may hold a pipe open.
        out = os.path.join(STATE, "probe.json")
        with open(out, "wb") as f:
            status = cls.wine(["C:\\kavelo-test\\tls_trust_probe.exe"] + list(args), timeout=120, stdout=f,
                              cwd=cls.drive).returncode
        with open(out) as f:
            lines = f.read().splitlines()
        if status != 0 or not lines:
            raise AssertionError("the probe ended with %d and printed %r" % (status, lines))
        return json.loads(lines[-1])

    def on_drive(self, path):
        """The prefix's file for a Windows path on C: or without a drive."""
        path = path.replace("\\", "/")
        if len(path) > 1 and path[1] == ":":
            self.assertEqual(path[0].upper(), "C", path)
            path = path[2:]
        return os.path.join(self.drive, path.lstrip("/"))

    def plant(self, windows_path, content):
        path = self.on_drive(windows_path)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)
        self.addCleanup(os.remove, path)

    def ca_pem(self):
        with open(self.ca, "rb") as f:
            return f.read()

    def openssl_folders(self):
        return sorted({OLD_OPENSSLDIR, self.folders["openssldir"]})

    def curl_places(self, key, old):
        return sorted({old} | ({self.folders[key]} if self.folders[key] else set()))

    def test_the_libraries_read_from_admin_only_folders(self):
        for key in ("openssldir", "enginesdir", "modulesdir"):
            self.assertTrue(self.folders[key].startswith(ADMIN_ONLY), self.folders)
        self.assertIsNone(self.folders["curl_ca_file"], self.folders)
        self.assertIsNone(self.folders["curl_ca_folder"], self.folders)

    def test_the_server_is_trusted_through_the_programs_own_authority(self):
        self.assertEqual(self.probe(self.url, self.own_ca), {"status": 204})

    def test_a_planted_authority_vouches_for_nothing(self):
        name = self.ca_hash + ".0"
        cases = [
            ("curl's default CA file", [(p, self.ca_pem()) for p in self.curl_places("curl_ca_file",
                                                                                     OLD_CURL_CA_FILE)]),
            ("curl's default CA folder", [(p + "/" + name, self.ca_pem())
                                         for p in self.curl_places("curl_ca_folder", OLD_CURL_CA_FOLDER)]),
            ("OpenSSL's default certificates", [(d + f, self.ca_pem()) for d in self.openssl_folders()
                                               for f in ("/cert.pem", "/certs/" + name)]),
        ]
        for what, files in cases:
            with self.subTest(what):
                for path, content in files:
                    self.plant(path, content)
                got = self.probe(self.url)
                self.doCleanups()
                self.assertIn("error", got, "%s: the planted authority was trusted" % what)
                self.assertIn("certificate", got["error"])

    def test_a_planted_openssl_cnf_loads_no_module(self):
        module_dir = os.path.join(self.drive, "planted")
        os.makedirs(module_dir, exist_ok=True)
        shutil.copy(MODULE, os.path.join(module_dir, "provider.dll"))
        marker = os.path.join(module_dir, "provider.dll.loaded")
        self.addCleanup(shutil.rmtree, module_dir, True)
        cnf = (b"openssl_conf = planted_init\n"
               b"[planted_init]\nproviders = planted_providers\n"
               b"[planted_providers]\nplanted = planted_provider\n"
               b"[planted_provider]\nmodule = C:/planted/provider.dll\nactivate = 1\n")
        for folder in self.openssl_folders():
            self.plant(folder + "/openssl.cnf", cnf)
        got = self.probe(self.url, self.own_ca)
        self.assertFalse(os.path.exists(marker), "the planted module was loaded into the program")
        self.assertEqual(got, {"status": 204})


if __name__ == "__main__":
    unittest.main(verbosity=2)
