#!/usr/bin/env python3
"""A forwarding HTTP proxy on 127.0.0.1 for the release tests: it writes
"METHOD URL" of each request it forwards to LOG (one line each) and passes
the request on to the URL, with no proxy of its own.

    http_proxy.py LOG READY_FILE

It takes a free port and writes it to READY_FILE once it listens."""
import http.server
import os
import sys
import urllib.request

log, ready = sys.argv[1], sys.argv[2]
opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))


class Handler(http.server.BaseHTTPRequestHandler):
    def forward(self):
        with open(log, "a", encoding="utf-8") as out:
            out.write("%s %s\n" % (self.command, self.path))
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else None
        headers = {name: value for name, value in self.headers.items()
                   if name.lower() not in ("host", "proxy-connection", "connection", "content-length")}
        request = urllib.request.Request(self.path, data=body, headers=headers, method=self.command)
        try:
            with opener.open(request, timeout=120) as answer:
                data, status, kind = answer.read(), answer.status, answer.headers.get("Content-Type")
        except urllib.error.HTTPError as error:
            data, status, kind = error.read(), error.code, error.headers.get("Content-Type")
        self.send_response(status)
        if kind:
            self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    do_GET = do_POST = forward

    def log_message(self, *_args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(ready + ".tmp", "w") as out:
    out.write(str(server.server_address[1]))
os.replace(ready + ".tmp", ready)
server.serve_forever()
