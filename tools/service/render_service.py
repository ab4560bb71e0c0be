#!/usr/bin/env python3
"""A local stand-in for the Kavelo rendering service, for development and tests.

It serves, over HTTPS on loopback, the endpoints the desktop program uses:
the browser sign-in (authorization page, PKCE S256, single-use codes), the
token endpoint with rotating refresh tokens, revocation, account API keys,
the JSON-RPC tool endpoint with its eleven tools, and the uploaded images,
renders and videos at https addresses. All state lives in memory and in a
temporary folder that is removed on exit.

At start it makes its own certificate authority with the openssl command and
a server certificate for 127.0.0.1 and localhost signed by it. The authority
is name-constrained to those two names, so even where it is trusted it vouches
for nothing else. The program trusts it only when told to
(KAVELO_DEV_SERVICE_CA), and then only for the service's own address;
certificate checks stay on.

The first line on standard output is one JSON object: base_url, ca_file,
api_key (a ready account API key) and control_token (for the /_test routes,
which let a test ask for faults and read what the service received).

Run it by hand:  tools/service/run-service [--port 8443]
"""

import argparse
import base64
import hashlib
import html
import json
import os
import re
import secrets
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

API_KEY_PREFIX = "kvl_"
MAX_BODY = 64 * 1024 * 1024
REDIRECT_URI = re.compile(r"^http://127\.0\.0\.1:([0-9]{1,5})/callback$")
B64URL = re.compile(r"^[A-Za-z0-9_-]+$")
TOOLS = (
    "get_account", "list_projects", "get_project", "add_room", "list_images", "upload_image",
    "add_room_photos", "create_design", "get_task", "animate_image", "get_video",
)


def log(text):
    # Never the tokens, keys, codes or bodies: only what happened.
    sys.stderr.write("[service] " + text + "\n")
    sys.stderr.flush()


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode("ascii")


def new_secret(prefix=""):
    return prefix + b64url(secrets.token_bytes(24))


EC_KEY = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
QUIET = {"stdout": subprocess.DEVNULL, "stderr": subprocess.PIPE, "check": True}


def make_certificates(folder):
    """A throw-away authority and a loopback server certificate signed by it."""
    ca_key, ca_pem = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    subprocess.run(["openssl", "req", "-x509", *EC_KEY, "-keyout", ca_key, "-out", ca_pem, "-days", "3",
                    "-subj", "/CN=Kavelo local test authority",
                    "-addext", "basicConstraints=critical,CA:TRUE,pathlen:0",
                    "-addext", "keyUsage=critical,keyCertSign,cRLSign",
                    "-addext", "nameConstraints=critical,permitted;DNS:localhost,"
                               "permitted;IP:127.0.0.1/255.255.255.255"], **QUIET)
    os.chmod(ca_key, 0o600)
    pem, key = server_certificate(folder, "server", "DNS:localhost,IP:127.0.0.1")
    return ca_pem, pem, key


def server_certificate(folder, name, alt_names):
    """A server certificate for the names, signed by the authority in the folder."""
    ca_key, ca_pem = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    key, csr, pem, ext = (os.path.join(folder, name + suffix) for suffix in (".key", ".csr", ".pem", ".ext"))
    with open(ext, "w") as f:
        f.write("subjectAltName=%s\nbasicConstraints=CA:FALSE\n"
                "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n" % alt_names)
    subprocess.run(["openssl", "req", "-new", *EC_KEY, "-keyout", key, "-out", csr, "-subj", "/CN=" + name],
                   **QUIET)
    subprocess.run(["openssl", "x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key,
                    "-set_serial", str(secrets.randbits(63)), "-days", "2", "-extfile", ext, "-out", pem], **QUIET)
    os.chmod(key, 0o600)
    return pem, key


def https_server(host, port, cert, key):
    """A threading HTTPS server of the service's routes on the address."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(cert, key)
    server = ThreadingHTTPServer((host, port), Handler)
    server.daemon_threads = True
    server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    return server


def image_kind(data):
    if data.startswith(b"\xff\xd8\xff"):
        return "jpg"
    if data.startswith(b"\x89PNG\r\n\x1a\n"):
        return "png"
    if data[:4] == b"RIFF" and data[8:12] == b"WEBP":
        return "webp"
    return None


def find_program(name):
    for folder in ("/usr/bin", "/bin"):
        path = os.path.join(folder, name)
        if os.access(path, os.X_OK):
            return path
    return shutil.which(name)


class ToolError(Exception):
    """A tool's own failure: answered as a result marked isError."""


class RpcError(Exception):
    def __init__(self, code, message):
        super().__init__(message)
        self.code = code
        self.message = message


class Service:
    def __init__(self, folder, base_url):
        self.lock = threading.Lock()
        self.folder = folder
        self.files = os.path.join(folder, "files")
        os.makedirs(self.files, exist_ok=True)
        self.base_url = base_url
        self.client_id = base_url + "/oauth/desktop-client.json"
        self.control_token = new_secret()
        # Settings a test may change through /_test/settings.
        self.access_lifetime = 3600
        self.token_delay = 0.0
        self.task_polls = 2
        self.video_polls = 2
        # Sign-in state.
        self.codes = {}     # code -> {challenge, redirect_uri, expires, used}
        self.grants = {}    # grant id -> {access, refresh, access_expires, revoked}
        self.by_access = {}
        self.by_refresh = {}
        self.api_keys = set()
        self.ready_key = self.new_api_key()
        # Fault queues per route: each request takes the first entry.
        self.faults = {"mcp": [], "token": [], "revoke": [], "files": []}
        self.stats = {"token_requests": 0, "refresh_requests": 0, "token_in_flight": 0, "revoke_requests": 0}
        self.mcp_log = []
        # The headers of each file request, so a test can tell that downloads
        # carry no credential.
        self.file_log = []
        self.strangers = []  # other servers a test asked for
        # The account's work.
        self.credits = 250
        self.next_number = 1
        self.projects = [
            {"id": "p-harbour", "name": "Harbour House", "clientName": "M. Okafor",
             "style": {"words": ["warm oak", "linen", "brass", "soft daylight"]},
             "rooms": [{"id": "r-living", "name": "Living room"}, {"id": "r-kitchen", "name": "Kitchen"}]},
            {"id": "p-atelier", "name": "Atelier Loft", "clientName": "Studio Brandt",
             "style": {"words": ["concrete", "black steel", "terrazzo"]},
             "rooms": [{"id": "r-studio", "name": "Studio"}]},
        ]
        self.room_photos = {}
        self.uploads = {}   # file name -> path
        self.designs = []   # newest first
        self.tasks = {}
        self.videos = {}

    # -- helpers ---------------------------------------------------------

    def number(self):
        with self.lock:
            n = self.next_number
            self.next_number += 1
        return n

    def file_url(self, name):
        return self.base_url + "/files/" + name

    def local_file(self, url):
        prefix = self.base_url + "/files/"
        if not isinstance(url, str) or not url.startswith(prefix):
            return None
        name = url[len(prefix):]
        if "/" in name or name.startswith("."):
            return None
        path = os.path.join(self.files, name)
        return path if os.path.isfile(path) else None

    def new_api_key(self):
        key = new_secret(API_KEY_PREFIX)
        self.api_keys.add(key)
        return key

    def issue_grant(self):
        with self.lock:
            grant_id = new_secret()
            grant = {"id": grant_id, "revoked": False}
            self.grants[grant_id] = grant
            return self.rotate(grant)

    def rotate(self, grant):
        """New access and refresh tokens for a grant; the old ones stop working."""
        self.by_access.pop(grant.get("access"), None)
        self.by_refresh.pop(grant.get("refresh"), None)
        grant["access"], grant["refresh"] = new_secret("at_"), new_secret("rt_")
        grant["access_expires"] = time.time() + self.access_lifetime
        self.by_access[grant["access"]] = grant
        self.by_refresh[grant["refresh"]] = grant
        return {"access_token": grant["access"], "refresh_token": grant["refresh"],
                "expires_in": self.access_lifetime, "token_type": "Bearer", "scope": "kavelo"}

    def revoke(self, token):
        with self.lock:
            grant = self.by_refresh.get(token) or self.by_access.get(token)
            if grant:
                grant["revoked"] = True
                self.by_access.pop(grant["access"], None)
                self.by_refresh.pop(grant["refresh"], None)

    def authorized(self, headers):
        auth = headers.get("Authorization", "")
        key = headers.get("X-API-Key")
        with self.lock:
            if auth.startswith("Bearer "):
                grant = self.by_access.get(auth[7:])
                return "bearer" if grant and grant["access_expires"] > time.time() else None
            if key is not None:
                return "apikey" if key in self.api_keys else None
        return None

    def take_fault(self, route):
        with self.lock:
            queue = self.faults[route]
            return queue.pop(0) if queue else None

    # -- OAuth -----------------------------------------------------------

    def check_authorize(self, q):
        """None when the request may be shown, else (redirect?, error)."""
        if q.get("client_id") != self.client_id:
            return (False, "Unknown client_id.")
        if not REDIRECT_URI.match(q.get("redirect_uri", "")):
            return (False, "The redirect_uri must be http://127.0.0.1:<port>/callback.")
        if q.get("response_type") != "code":
            return (True, "unsupported_response_type")
        challenge = q.get("code_challenge", "")
        if q.get("code_challenge_method") != "S256" or len(challenge) != 43 or not B64URL.match(challenge):
            return (True, "invalid_request")
        if q.get("scope") != "kavelo" or not q.get("state"):
            return (True, "invalid_scope" if q.get("scope") != "kavelo" else "invalid_request")
        return None

    def new_code(self, q):
        code = new_secret("code_")
        with self.lock:
            self.codes[code] = {"challenge": q["code_challenge"], "redirect_uri": q["redirect_uri"],
                                "expires": time.time() + 600, "used": False}
        return code

    def token(self, form):
        """(status, reply object) for the token endpoint."""
        grant_type = form.get("grant_type")
        if form.get("client_id") != self.client_id:
            return 401, {"error": "invalid_client", "error_description": "Unknown client."}
        if grant_type == "authorization_code":
            with self.lock:
                entry = self.codes.get(form.get("code", ""))
                if not entry or entry["used"] or entry["expires"] < time.time():
                    return 400, {"error": "invalid_grant", "error_description": "The sign-in code is no longer valid."}
                entry["used"] = True  # single use, whatever happens next
            if form.get("redirect_uri") != entry["redirect_uri"]:
                return 400, {"error": "invalid_grant", "error_description": "The redirect address does not match."}
            verifier = form.get("code_verifier", "")
            if not (43 <= len(verifier) <= 128) or not re.match(r"^[A-Za-z0-9._~-]+$", verifier):
                return 400, {"error": "invalid_request", "error_description": "The code verifier is malformed."}
            if b64url(hashlib.sha256(verifier.encode("ascii")).digest()) != entry["challenge"]:
                return 400, {"error": "invalid_grant", "error_description": "The code verifier does not match."}
            return 200, self.issue_grant()
        if grant_type == "refresh_token":
            with self.lock:
                self.stats["refresh_requests"] += 1
                grant = self.by_refresh.get(form.get("refresh_token", ""))
                if not grant or grant["revoked"]:
                    return 400, {"error": "invalid_grant", "error_description": "The refresh token is not valid."}
                return 200, self.rotate(grant)
        return 400, {"error": "unsupported_grant_type", "error_description": "Unsupported grant type."}

    # -- tools -----------------------------------------------------------

    def call(self, name, args):
        if name not in TOOLS:
            raise RpcError(-32602, "Unknown tool: " + str(name))
        if not isinstance(args, dict):
            raise RpcError(-32602, "The arguments must be an object.")
        return getattr(self, "tool_" + name)(args)

    def project(self, project_id):
        for p in self.projects:
            if p["id"] == project_id:
                return p
        raise ToolError("Project not found.")

    def tool_get_account(self, args):
        with self.lock:
            return {"name": "Demo Architect", "email": "demo@kavelo.test", "plan": "Studio", "credits": self.credits}

    def tool_list_projects(self, args):
        with self.lock:
            return {"projects": [{"id": p["id"], "name": p["name"], "clientName": p["clientName"]}
                                 for p in self.projects]}

    def tool_get_project(self, args):
        with self.lock:
            p = self.project(args.get("project_id"))
            return {"id": p["id"], "name": p["name"], "clientName": p["clientName"],
                    "rooms": list(p["rooms"]), "style": p["style"]}

    def tool_add_room(self, args):
        name = args.get("name")
        if not isinstance(name, str) or not name.strip():
            raise ToolError("A room needs a name.")
        room = {"id": "r-" + str(self.number()), "name": name}
        with self.lock:
            self.project(args.get("project_id"))["rooms"].append(room)
        return {"room": room}

    def tool_list_images(self, args):
        limit = args.get("limit")
        if not isinstance(limit, int) or isinstance(limit, bool) or limit < 1:
            raise ToolError("limit must be a positive whole number.")
        with self.lock:
            designs = [d for d in self.designs
                       if "project_id" not in args or d["project_id"] == args["project_id"]]
            return {"designs": [{k: d[k] for k in ("id", "image_url", "video_url", "title", "prompt", "created_at")}
                                for d in designs[:limit]]}

    def tool_upload_image(self, args):
        try:
            data = base64.b64decode(args.get("image_base64", ""), validate=True)
        except (ValueError, TypeError):
            raise ToolError("The image couldn't be read.")
        kind = image_kind(data)
        if not kind or args.get("mime_type") not in ("image/jpeg", "image/png", "image/webp"):
            raise ToolError("The image couldn't be read.")
        name = "upload-%d-%s.%s" % (self.number(), secrets.token_hex(4), kind)
        with open(os.path.join(self.files, name), "wb") as f:
            f.write(data)
        return {"image_url": self.file_url(name), "image_id": name.split(".")[0]}

    def tool_add_room_photos(self, args):
        urls = args.get("image_urls")
        if not isinstance(urls, list) or not all(isinstance(u, str) for u in urls):
            raise ToolError("image_urls must be a list of addresses.")
        with self.lock:
            self.room_photos.setdefault(str(args.get("room_id")), []).extend(urls)
        return {"added": len(urls)}

    def tool_create_design(self, args):
        source = self.local_file(args.get("room_photo_url"))
        if not source:
            raise ToolError("The room photo isn't on Kavelo; upload it first.")
        prompt = args.get("prompt")
        if not isinstance(prompt, str) or not prompt.strip():
            raise ToolError("A design needs a prompt.")
        options = args.get("options", 1)
        options = max(1, min(4, options if isinstance(options, int) and not isinstance(options, bool) else 1))
        with self.lock:
            if self.credits < options:
                raise ToolError("You're out of credits.")
            self.credits -= options
        task_id = "task-" + str(self.number())
        task = {"polls": 0, "done": threading.Event(), "result": None, "error": None}
        with self.lock:
            self.tasks[task_id] = task
        project_id = args.get("project_id")
        threading.Thread(target=self.render, args=(task, source, prompt, options, project_id), daemon=True).start()
        return {"task_id": task_id, "status": "running"}

    def render(self, task, source, prompt, options, project_id):
        """Visible renders of the capture: each option a differently toned copy."""
        convert = find_program("convert")
        made = []
        for i in range(options):
            n = self.number()
            name = "render-%d-%s.jpg" % (n, secrets.token_hex(4))
            out = os.path.join(self.files, name)
            ok = False
            if convert:
                hue = 100 + 25 * i
                cmd = [convert, source, "-auto-orient", "-resize", "1600x1600>", "-modulate", "108,135,%d" % hue,
                       "-sigmoidal-contrast", "4x45%", "-unsharp", "0x1", "-quality", "88", out]
                ok = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
            if not ok:
                shutil.copyfile(source, out)
            made.append({"image_url": self.file_url(name), "image_id": name.split(".")[0]})
        with self.lock:
            for m in made:
                self.designs.insert(0, {"id": m["image_id"], "image_url": m["image_url"], "video_url": None,
                                        "title": prompt[:40], "prompt": prompt, "project_id": project_id,
                                        "created_at": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())})
            task["result"] = {"data": {"image_url": made[0]["image_url"], "image_id": made[0]["image_id"],
                                       "options": made, "credits_left": self.credits}}
        task["done"].set()

    def tool_get_task(self, args):
        with self.lock:
            task = self.tasks.get(args.get("task_id"))
            if not task:
                raise ToolError("Task not found.")
            task["polls"] += 1
            polls = task["polls"]
        if polls < self.task_polls or not task["done"].wait(60):
            return {"status": "running"}
        if task["error"]:
            return {"status": "failed", "error": task["error"]}
        return {"status": "done", "result": task["result"]}

    def tool_animate_image(self, args):
        source = self.local_file(args.get("image_url"))
        if not source:
            raise ToolError("That image isn't on Kavelo.")
        seconds = args.get("seconds")
        if not isinstance(seconds, str) or seconds not in ("4", "6", "8"):
            raise ToolError("A video lasts 4, 6 or 8 seconds.")
        with self.lock:
            if self.credits < 5:
                raise ToolError("You're out of credits.")
            self.credits -= 5
        job_id = "video-" + str(self.number())
        job = {"polls": 0, "done": threading.Event(), "url": None, "error": None, "image_id": args.get("image_id")}
        with self.lock:
            self.videos[job_id] = job
        threading.Thread(target=self.animate, args=(job, source, int(seconds)), daemon=True).start()
        return {"jobId": job_id}

    def animate(self, job, source, seconds):
        """A short real MP4: the image with a slow zoom, cut to 2 s to stay quick."""
        ffmpeg = find_program("ffmpeg")
        name = "video-%d-%s.mp4" % (self.number(), secrets.token_hex(4))
        out = os.path.join(self.files, name)
        length = min(seconds, 2)
        if ffmpeg:
            cmd = [ffmpeg, "-nostdin", "-loglevel", "error", "-y", "-loop", "1", "-i", source, "-t", str(length),
                   "-vf", "scale=640:-2,zoompan=z='1+0.002*on':d=1:s=640x360:fps=24,format=yuv420p",
                   "-c:v", "libx264", "-preset", "ultrafast", "-movflags", "+faststart", out]
            ok = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
        else:
            ok = False
        with self.lock:
            if ok:
                job["url"] = self.file_url(name)
                for d in self.designs:
                    if d["id"] == job["image_id"]:
                        d["video_url"] = job["url"]
            else:
                job["error"] = "The video couldn't be made."
        job["done"].set()

    def tool_get_video(self, args):
        with self.lock:
            job = self.videos.get(args.get("job_id"))
            if not job:
                raise ToolError("Video job not found.")
            job["polls"] += 1
            polls = job["polls"]
        if polls < self.video_polls or not job["done"].wait(60):
            return {"status": "processing"}
        if job["error"]:
            return {"status": "failed", "error": job["error"]}
        return {"status": "done", "videoUrl": job["url"]}


PAGE = """<!doctype html><html lang="en-GB"><head><meta charset="utf-8"><title>{title}</title>
<style>body{{font-family:sans-serif;max-width:36rem;margin:4rem auto;color:#222}}
button{{font-size:1rem;padding:.5rem 1.2rem;margin-right:.5rem}}</style></head>
<body><h1>{title}</h1>{body}</body></html>"""


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "KaveloLocalService/1"
    service = None  # set in main
    quiet = False

    def setup(self):
        self.request.settimeout(30)
        try:
            self.request.do_handshake()
        except (ssl.SSLError, OSError):
            self.handshake_failed = True
        else:
            self.handshake_failed = False
        super().setup()

    def handle(self):
        if not self.handshake_failed:
            try:
                super().handle()
            except (ssl.SSLError, ConnectionError, socket.timeout):
                pass

    def log_message(self, fmt, *args):
        # The request line holds the authorization query; log the path only.
        if not self.quiet:
            log("%s %s" % (self.command, urllib.parse.urlsplit(self.path).path))

    # -- plumbing --------------------------------------------------------

    def body(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length < 0 or length > MAX_BODY:
            raise ValueError("body too large")
        return self.rfile.read(length)

    def reply(self, status, body=b"", content_type="application/json", headers=()):
        if isinstance(body, str):
            body = body.encode("utf-8")
        self.send_response(status)
        if body or content_type:
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for k, v in headers:
            self.send_header(k, v)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def reply_json(self, status, value):
        self.reply(status, json.dumps(value, sort_keys=True))

    def page(self, status, title, body):
        self.reply(status, PAGE.format(title=html.escape(title), body=body), "text/html; charset=utf-8")

    def partial(self, data, content_type):
        """Announces the whole file, sends half of it and closes the connection."""
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data[:len(data) // 2])
        self.wfile.flush()
        self.cut()

    def cut(self):
        """Closes the connection without a reply."""
        self.close_connection = True
        try:
            self.request.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def apply_fault(self, fault):
        """True when the fault answered the request."""
        kind = fault.get("kind")
        if kind == "delay":
            time.sleep(float(fault.get("seconds", 1)))
            return False
        if kind == "cut":
            self.cut()
            return True
        if kind == "reply":
            location = fault.get("location")
            self.reply(int(fault.get("status", 200)), fault.get("body", ""),
                       fault.get("content_type", "application/json"),
                       headers=[("Location", location)] if location else ())
            return True
        if kind == "unfinished":
            # The status and headers of a whole body, then half of it, then
            # the connection cut ("cut") or kept open without a byte ("stall").
            body = fault.get("body", "").encode("utf-8")
            self.send_response(int(fault.get("status", 200)))
            self.send_header("Content-Type", fault.get("content_type", "application/json"))
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body[:len(body) // 2])
            self.wfile.flush()
            if fault.get("then") == "stall":
                time.sleep(float(fault.get("seconds", 60)))
            self.cut()
            return True
        return False

    # -- routes ----------------------------------------------------------

    def do_GET(self):
        s = self.service
        url = urllib.parse.urlsplit(self.path)
        path = url.path
        if path == "/oauth/desktop-client.json":
            return self.reply_json(200, {"client_id": s.client_id, "client_name": "Kavelo",
                                         "redirect_uris": ["http://127.0.0.1/callback"],
                                         "grant_types": ["authorization_code", "refresh_token"],
                                         "response_types": ["code"], "token_endpoint_auth_method": "none",
                                         "scope": "kavelo"})
        if path == "/oauth/authorize":
            return self.authorize_page(dict(urllib.parse.parse_qsl(url.query)))
        if path.startswith("/files/"):
            with s.lock:
                s.file_log.append({"path": path, "headers": [[k, v] for k, v in self.headers.items()]})
                del s.file_log[:-200]
            name = path[len("/files/"):]
            file = s.local_file(s.file_url(name))
            if not file:
                return self.page(404, "Not found", "<p>No such file.</p>")
            kind = name.rsplit(".", 1)[-1]
            types = {"jpg": "image/jpeg", "png": "image/png", "webp": "image/webp", "mp4": "video/mp4"}
            with open(file, "rb") as f:
                data = f.read()
            fault = s.take_fault("files")
            if fault and fault.get("kind") == "partial":
                return self.partial(data, types.get(kind, "application/octet-stream"))
            if fault and self.apply_fault(fault):
                return None
            return self.reply(200, data, types.get(kind, "application/octet-stream"))
        if path == "/_test/state":
            if not self.control_allowed():
                return None
            with s.lock:
                return self.reply_json(200, dict(s.stats, mcp=list(s.mcp_log), files=list(s.file_log)))
        pages = {"/app/projects": "Your projects", "/app/subscription": "Your subscription", "/app": "Editor",
                 "/windows/tutorial": "Getting started", "/": "Kavelo local service"}
        if path in pages:
            return self.page(200, pages[path], "<p>This page stands in for the service's own.</p>")
        return self.page(404, "Not found", "<p>No such page.</p>")

    def authorize_page(self, q):
        s = self.service
        problem = s.check_authorize(q)
        if problem and not problem[0]:
            return self.page(400, "Sign-in problem", "<p>%s</p>" % html.escape(problem[1]))
        if problem:
            return self.redirect(q["redirect_uri"], {"error": problem[1], "state": q.get("state", "")})
        fields = "".join('<input type="hidden" name="%s" value="%s">' % (html.escape(k), html.escape(v))
                         for k, v in q.items())
        body = ("<p>Kavelo for Windows wants to use your Kavelo account: see your projects and credits, "
                "and make renders and videos.</p><form method='post' action='/oauth/authorize'>" + fields +
                '<button name="decision" value="allow">Allow</button>'
                '<button name="decision" value="deny">Deny</button></form>')
        return self.page(200, "Sign in to Kavelo", body)

    def redirect(self, redirect_uri, params):
        self.reply(302, b"", "", headers=[("Location", redirect_uri + "?" + urllib.parse.urlencode(params))])

    def control_allowed(self):
        token = self.headers.get("X-Test-Control", "")
        if secrets.compare_digest(token, self.service.control_token):
            return True
        self.reply_json(403, {"error": "forbidden"})
        return False

    def do_POST(self):
        s = self.service
        path = urllib.parse.urlsplit(self.path).path
        try:
            raw = self.body()
        except ValueError:
            self.close_connection = True
            return self.reply_json(413, {"error": "too_large"})
        if path == "/api/mcp":
            return self.mcp(raw)
        if path == "/api/oauth/token":
            return self.token(raw)
        if path == "/api/oauth/revoke":
            with s.lock:
                s.stats["revoke_requests"] += 1
            fault = s.take_fault("revoke")
            if fault and self.apply_fault(fault):
                return None
            form = dict(urllib.parse.parse_qsl(raw.decode("utf-8", "replace")))
            if form.get("client_id") == s.client_id:
                s.revoke(form.get("token", ""))
            return self.reply(200, b"", "")
        if path == "/oauth/authorize":
            q = dict(urllib.parse.parse_qsl(raw.decode("utf-8", "replace")))
            decision = q.pop("decision", "deny")
            problem = s.check_authorize(q)
            if problem:
                return self.page(400, "Sign-in problem", "<p>The sign-in request is not valid.</p>")
            if decision != "allow":
                return self.redirect(q["redirect_uri"], {"error": "access_denied", "state": q["state"]})
            return self.redirect(q["redirect_uri"], {"code": s.new_code(q), "state": q["state"]})
        if path.startswith("/_test/"):
            return self.control(path, raw)
        return self.reply_json(404, {"error": "not_found"})

    def token(self, raw):
        s = self.service
        with s.lock:
            s.stats["token_requests"] += 1
            s.stats["token_in_flight"] += 1
            s.stats["token_accept"] = self.headers.get("Accept")
        try:
            fault = s.take_fault("token")
            if fault and self.apply_fault(fault):
                return None
            if s.token_delay:
                time.sleep(s.token_delay)
            form = dict(urllib.parse.parse_qsl(raw.decode("utf-8", "replace")))
            status, value = s.token(form)
            return self.reply_json(status, value)
        finally:
            with s.lock:
                s.stats["token_in_flight"] -= 1

    def mcp(self, raw):
        s = self.service
        auth = s.authorized(self.headers)
        entry = {"auth": auth, "user_agent": self.headers.get("User-Agent"), "accept": self.headers.get("Accept"),
                 "content_type": self.headers.get("Content-Type"), "body": raw.decode("utf-8", "replace")}
        try:
            request = json.loads(raw)
            entry["id"], entry["tool"] = request.get("id"), request.get("params", {}).get("name")
        except (ValueError, AttributeError):
            request = None
        with s.lock:
            s.mcp_log.append(entry)
            del s.mcp_log[:-200]
        fault = s.take_fault("mcp")
        if fault and self.apply_fault(fault):
            return None
        if not auth:
            return self.reply_json(401, {"error": "invalid_token"})
        if not isinstance(request, dict) or request.get("jsonrpc") != "2.0" or request.get("method") != "tools/call":
            return self.reply_json(400, {"jsonrpc": "2.0", "id": None,
                                         "error": {"code": -32600, "message": "Invalid request."}})
        rpc_id = request.get("id")
        params = request.get("params") if isinstance(request.get("params"), dict) else {}
        kind = fault.get("kind") if fault else None
        try:
            if kind == "rpc_error":
                raise RpcError(-32000, fault.get("message", "Kavelo is down for maintenance."))
            if kind == "error_result":
                raise ToolError(fault.get("message", "That didn't work."))
            value = s.call(params.get("name"), params.get("arguments", {}))
            text = json.dumps(value, sort_keys=True)
            if kind == "text":
                result = {"content": [{"type": "text", "text": "Here is what you asked for: " + text}]}
            else:
                result = {"content": [{"type": "text", "text": text}], "structuredContent": value}
            reply = {"jsonrpc": "2.0", "id": rpc_id, "result": result}
        except ToolError as e:
            reply = {"jsonrpc": "2.0", "id": rpc_id,
                     "result": {"isError": True, "content": [{"type": "text", "text": str(e)}]}}
        except RpcError as e:
            reply = {"jsonrpc": "2.0", "id": rpc_id, "error": {"code": e.code, "message": e.message}}
        if kind == "sse":
            stream = "event: message\r\ndata: " + json.dumps(reply, sort_keys=True) + "\r\n\r\n"
            return self.reply(200, stream, "text/event-stream")
        return self.reply_json(200, reply)

    def control(self, path, raw):
        s = self.service
        if not self.control_allowed():
            return None
        try:
            args = json.loads(raw or b"{}")
        except ValueError:
            return self.reply_json(400, {"error": "bad_json"})
        if path == "/_test/faults":
            with s.lock:
                s.faults[args["route"]].extend(args["faults"])
            return self.reply_json(200, {})
        if path == "/_test/grant":
            return self.reply_json(200, s.issue_grant())
        if path == "/_test/api_key":
            with s.lock:
                return self.reply_json(200, {"key": s.new_api_key()})
        if path == "/_test/stranger":
            return self.reply_json(200, {"base_url": self.stranger(args.get("host", "127.0.0.2"))})
        if path == "/_test/settings":
            with s.lock:
                for name in ("access_lifetime", "token_delay", "task_polls", "video_polls"):
                    if name in args:
                        setattr(s, name, args[name])
            return self.reply_json(200, {})
        return self.reply_json(404, {"error": "not_found"})


    def stranger(self, host):
        """Starts another HTTPS server of the same routes on a loopback address
        and a port of its own, with a certificate for that address signed by
        this service's authority; its address."""
        if not re.match(r"^127\.[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}$", host):
            raise ValueError("loopback addresses only")
        s = self.service
        with s.lock:
            name = "stranger-%d" % len(s.strangers)
        cert, key = server_certificate(s.folder, name, "IP:" + host)
        server = https_server(host, 0, cert, key)
        with s.lock:
            s.strangers.append(server)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        return "https://%s:%d" % (host, server.server_address[1])


def main():
    parser = argparse.ArgumentParser(description="Local Kavelo rendering service over HTTPS on loopback.")
    parser.add_argument("--host", default="127.0.0.1", choices=["127.0.0.1", "localhost"],
                        help="loopback name used in the addresses it hands out")
    parser.add_argument("--port", type=int, default=0, help="port to listen on (0: any free port)")
    parser.add_argument("--quiet", action="store_true", help="no line per request")
    opts = parser.parse_args()
    Handler.quiet = opts.quiet

    folder = tempfile.mkdtemp(prefix="kavelo-service-")
    ca_pem, cert, key = make_certificates(folder)
    server = https_server("127.0.0.1", opts.port, cert, key)
    port = server.server_address[1]
    base_url = "https://%s:%d" % (opts.host, port)
    Handler.service = Service(folder, base_url)

    def stop(*_):
        shutil.rmtree(folder, ignore_errors=True)
        os._exit(0)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    ready = {"base_url": base_url, "ca_file": ca_pem, "api_key": Handler.service.ready_key,
             "control_token": Handler.service.control_token}
    sys.stdout.write(json.dumps(ready) + "\n")
    sys.stdout.flush()
    if not opts.quiet:
        log("listening at %s (Ctrl+C stops it)" % base_url)
        log("start Kavelo with KAVELO_DEV_SERVICE_URL=%s KAVELO_DEV_SERVICE_CA=%s" % (base_url, ca_pem))
        log("a ready account API key: %s" % Handler.service.ready_key)
    try:
        server.serve_forever()
    finally:
        stop()


if __name__ == "__main__":
    main()
