"""A stand-in for the cloud drive's HTTP interface, on the loopback address only. It records
every request it receives (method, path, headers, body digest) as one JSON line in a log file,
written before it answers, and answers by path:

  /files/<name>        200 with the bytes of <name> from the served folder
  /status/<code>/...   <code> with a short text body
  /short/<name>        200 announcing more bytes than it sends, then closes (a cut transfer)
  /slow/<name>         like /files/<name>, after a pause
  anything else        200 "ok"

Usage: recording_server.py LOG_FILE SERVED_FOLDER. Prints the port it listens on, then serves
until it is terminated (and ends on its own after a few minutes should its test be gone)."""
import hashlib
import http.server
import json
import os
import signal
import sys
import time

MAX_BODY = 64 * 1024 * 1024
LIFETIME_SECONDS = 300


class Handler(http.server.BaseHTTPRequestHandler):
    timeout = 20  # a stalled client cannot hold the server

    def log_message(self, *args):
        pass

    def _record(self, body):
        entry = {
            "method": self.command,
            "path": self.path,
            "headers": {k: v for k, v in self.headers.items()},
            "body_sha256": hashlib.sha256(body).hexdigest(),
            "body_length": len(body),
        }
        with open(self.server.log_path, "a") as log:
            log.write(json.dumps(entry) + "\n")

    def _served(self, name):
        path = os.path.join(self.server.served, os.path.basename(name))
        with open(path, "rb") as f:
            return f.read()

    def _answer(self, code, body, announced=None):
        self.send_response(code)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body) if announced is None else announced))
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()

    def _handle(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(min(length, MAX_BODY)) if length > 0 else b""
        self._record(body)

        parts = self.path.split("?", 1)[0].strip("/").split("/")
        kind = parts[0]
        if kind in ("files", "slow") and len(parts) > 1:
            if kind == "slow":
                time.sleep(1.5)
            self._answer(200, self._served(parts[1]))
        elif kind == "status" and len(parts) > 1:
            self._answer(int(parts[1]), b"status %s\n" % parts[1].encode())
        elif kind == "short" and len(parts) > 1:
            data = self._served(parts[1])
            self._answer(200, data[: len(data) // 2], announced=len(data))
            self.close_connection = True
        else:
            self._answer(200, b"ok\n")

    do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = _handle


def main():
    log_path, served = sys.argv[1], sys.argv[2]
    signal.alarm(LIFETIME_SECONDS)
    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    server.log_path = log_path
    server.served = served
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
