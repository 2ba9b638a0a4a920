#!/usr/bin/env python3
"""A local RFC 3161 time-stamp responder for the signing tests: openssl ts
-reply behind a small HTTP server on 127.0.0.1.

    tsa_server.py PKI_DIR READY_FILE [silent | delay=SECONDS]

PKI_DIR holds tsa.pem and tsa.key (make_pki.sh). The server takes a
free port and writes it to READY_FILE once it listens. With "silent" it takes
the request and never answers, as a time-stamp server that hangs does; with
"delay=SECONDS" it answers that much later, as a slow one does.
"""
import http.server
import os
import subprocess
import sys
import tempfile
import threading

pki, ready = sys.argv[1], sys.argv[2]
mode = sys.argv[3] if len(sys.argv) > 3 else ""
silent = mode == "silent"
delay = float(mode[len("delay="):]) if mode.startswith("delay=") else 0.0

CONFIG = """\
[tsa]
default_tsa = test_tsa
[test_tsa]
dir = {pki}
serial = {work}/tsa-serial
signer_cert = {pki}/tsa.pem
signer_key = {pki}/tsa.key
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha1, sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = no
ess_cert_id_chain = no
ess_cert_id_alg = sha256
"""

work = tempfile.mkdtemp(prefix="tsa-")
with open(os.path.join(work, "tsa-serial"), "w") as f:
    f.write("01\n")
config = os.path.join(work, "tsa.cnf")
with open(config, "w") as f:
    f.write(CONFIG.format(pki=pki, work=work))
lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if silent:
            threading.Event().wait()  # the client gives up first
        threading.Event().wait(delay)
        with lock:
            reply = subprocess.run(
                ["openssl", "ts", "-reply", "-config", config, "-queryfile", "/dev/stdin", "-out", "/dev/stdout"],
                input=query, capture_output=True, check=False)
        if reply.returncode != 0 or not reply.stdout:
            sys.stderr.write(reply.stderr.decode(errors="replace"))
            self.send_error(500, "openssl ts -reply failed")
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply.stdout)))
        self.end_headers()
        self.wfile.write(reply.stdout)

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        sys.stderr.write("tsa: " + (format % args) + "\n")


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
with open(ready + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.replace(ready + ".tmp", ready)
server.serve_forever()
