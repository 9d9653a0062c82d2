"""The file commands through the headless runner's gateway, with a recording HTTP server on
127.0.0.1 in place of the cloud drive. Run with Debian's /usr/bin/python3:
test_file_bridge.py HEADLESS_RUNNER."""
import base64
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import check, test_env  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
CONNECTION_FAILED_DOWNLOAD = "Falha de conex\u00e3o com a API do Google Drive (Download)"
SECRET_TOKEN = "tok-7f3a9c-never-in-logs"


def sha256_of(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def write_bytes(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def tree_of(folder):
    """Relative path -> bytes (None for folders, "-> target" for linked folders) of everything
    under folder, links not followed."""
    tree = {}
    for root, dirs, files in os.walk(folder):
        for d in dirs:
            path = os.path.join(root, d)
            tree[os.path.relpath(path, folder)] = "-> " + os.readlink(path) if os.path.islink(path) else None
        for f in files:
            tree[os.path.relpath(os.path.join(root, f), folder)] = read_bytes(os.path.join(root, f))
    return tree


def uri(path):
    return "file://" + path


class Runner:
    """The headless runner; calls are sent by id and their replies awaited by id."""

    def __init__(self, argv, env):
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     text=True, errors="replace", env=env)
        self.replies = {}
        self.arrival = []
        self.cond = threading.Condition()
        self.stdout, self.stderr = [], []
        threading.Thread(target=self._read_replies, daemon=True).start()
        threading.Thread(target=lambda: self.stderr.extend(self.proc.stderr), daemon=True).start()
        self.next_id = 0

    def _read_replies(self):
        for line in self.proc.stdout:
            self.stdout.append(line)
            if line.strip():
                reply = json.loads(line)
                with self.cond:
                    self.replies[reply.get("id")] = reply.get("result")
                    self.arrival.append(reply.get("id"))
                    self.cond.notify_all()

    def send(self, fn, args):
        self.next_id += 1
        self.proc.stdin.write(json.dumps({"id": self.next_id, "fn": fn, "args": args}) + "\n")
        self.proc.stdin.flush()
        return self.next_id

    def wait(self, call_id, timeout=60):
        deadline = time.time() + timeout
        with self.cond:
            while call_id not in self.replies:
                left = deadline - time.time()
                if left <= 0:
                    raise AssertionError("no reply to call %d" % call_id)
                self.cond.wait(left)
            return self.replies[call_id]

    def call(self, name, args, timeout=60):
        return self.wait(self.send("qor_call", [name, args]), timeout)

    def finish(self):
        self.proc.stdin.close()
        try:
            return self.proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            return self.proc.wait()


class RecordingServer:
    """recording_server.py on 127.0.0.1, started here and stopped by its PID."""

    def __init__(self, work):
        self.log = os.path.join(work, "requests.jsonl")
        self.served = os.path.join(work, "served")
        os.makedirs(self.served)
        open(self.log, "w").close()
        self.proc = subprocess.Popen([sys.executable, os.path.join(HERE, "recording_server.py"), self.log, self.served],
                                     stdout=subprocess.PIPE, text=True)
        self.port = int(self.proc.stdout.readline())
        self.base = "http://127.0.0.1:%d" % self.port

    def serve(self, name, data):
        write_bytes(os.path.join(self.served, name), data)

    def requests(self):
        with open(self.log) as f:
            return [json.loads(line) for line in f if line.strip()]

    def stop(self):
        os.kill(self.proc.pid, 15)
        self.proc.wait(timeout=10)


def check_local_commands(runner, docs, home):
    dirs = runner.call("qor_fs_dirs", [])
    bundle = os.path.realpath(os.path.join(HERE, "..", "..", "assets"))
    check(dirs == {"documentDirectory": uri(docs) + "/", "cacheDirectory": uri(docs) + "/cache/",
                   "bundleDirectory": uri(bundle) + "/"} and list(dirs) == ["documentDirectory", "cacheDirectory",
                                                                        "bundleDirectory"],
          "qor_fs_dirs: the three folders as file:// URIs ending in '/': %s" % dirs)
    check(os.path.isdir(docs), "the documents folder exists after qor_fs_dirs")

    # Text and Base64 writes, through URIs with escapes and doubled slashes.
    text_path = os.path.join(docs, "notes", "a b.txt")
    reply = runner.call("qor_fs_write", [uri(docs.replace("/", "//")) + "/notes/a%20b.txt", "a\nb", "utf8"])
    check(reply == {"ok": True} and read_bytes(text_path) == b"a\r\nb",
          "'a\\n' written as text gives 61 0D 0A 62 (%r, %r)" % (reply, read_bytes(text_path)))
    check(runner.call("qor_fs_read", [uri(text_path), "utf8"]) == "a\r\nb", "the text reads back as written")

    data_path = os.path.join(docs, "data.bin")
    payload = bytes(range(256)) * 3
    reply = runner.call("qor_fs_write", [uri(data_path), base64.b64encode(payload).decode(), "base64"])
    check(reply == {"ok": True} and read_bytes(data_path) == payload, "Base64 write stores the decoded bytes")
    check(runner.call("qor_fs_read", [uri(data_path), "BASE64"]) == base64.b64encode(payload).decode(),
          "Base64 read gives the bytes back")
    reply = runner.call("qor_fs_write", [uri(data_path), "not*base64!", "BASE64"])
    check(reply == {"ok": False, "error": "base64 invalido"}, "invalid Base64 answers the exact reply: %s" % reply)
    check(read_bytes(data_path) == payload, "and leaves the file unchanged")

    # Information on a file, a folder and a missing file: exact keys, in order.
    info = runner.call("qor_fs_info", [uri(text_path)])
    check(list(info) == ["exists", "uri", "isDirectory", "size", "modificationTime"], "info keys in order: %s" % list(info))
    check(info["exists"] is True and info["uri"] == uri(text_path) and info["isDirectory"] is False and info["size"] == 4,
          "info of a file: %s" % info)
    check(abs(info["modificationTime"] - os.stat(text_path).st_mtime) < 0.002, "modification time in seconds since 1970")
    info = runner.call("qor_fs_info", [uri(os.path.join(docs, "notes"))])
    check(info["exists"] is True and info["isDirectory"] is True, "info of a folder")
    missing = os.path.join(docs, "missing.txt")
    info = runner.call("qor_fs_info", [uri(missing)])
    check(info == {"exists": False, "uri": uri(missing), "isDirectory": False}, "info of a missing file: %s" % info)

    # Listing: names only, hidden ones included, in the file system's order.
    listing = os.path.join(docs, "listing")
    for name in ("x.txt", ".hidden", "sub/inner.txt"):
        write_bytes(os.path.join(listing, name), b"x")
    names = runner.call("qor_fs_readDir", [uri(listing)])
    check(names == os.listdir(listing), "readDir lists direct children as the file system does: %s" % names)
    check(runner.call("qor_fs_readDir", [uri(text_path)]) == [], "readDir of a file is an empty array")
    folder = os.path.join(docs, "notes")
    check(runner.call("qor_fs_read", [uri(folder), "utf8"]) == {"ok": False, "error": "ficheiro nao encontrado: " + folder},
          "reading a folder answers not found")

    # Folders: mkdir with parents, then again.
    deep = os.path.join(docs, "m", "n", "o")
    check(runner.call("qor_fs_mkdir", [uri(deep)]) == {"ok": True} and os.path.isdir(deep), "mkdir creates parents")
    check(runner.call("qor_fs_mkdir", [uri(deep)]) == {"ok": True}, "mkdir of an existing folder is ok")

    # Delete, idempotent or not.
    check(runner.call("qor_fs_delete", [uri(missing)]) == {"ok": True}, "deleting a missing file is ok by default")
    check(runner.call("qor_fs_delete", [uri(missing), False]) == {"ok": False, "error": "nao existe: " + missing},
          "but not when idempotent is false")
    check(runner.call("qor_fs_delete", [uri(os.path.join(docs, "m"))]) == {"ok": True}
          and not os.path.exists(os.path.join(docs, "m")), "deleting a folder removes it with its content")

    # Copy and move of folders.
    project = os.path.join(docs, "project")
    for name, data in (("song.json", b"{}"), ("audio/take 1.wav", os.urandom(5000)), ("audio/deep/x.mid", b"M")):
        write_bytes(os.path.join(project, name), data)
    os.symlink("..", os.path.join(project, "audio", "up"))  # a link back up the tree is copied as a link
    original = tree_of(project)
    copy = os.path.join(docs, "backups", "project-copy")
    check(runner.call("qor_fs_copy", [uri(project), uri(copy)]) == {"ok": True} and tree_of(copy) == original,
          "a folder is copied with its whole content")
    check(runner.call("qor_fs_copy", [uri(project), uri(os.path.join(project, "audio", "again"))])["ok"] is False
          and tree_of(project) == original, "a folder is never copied into itself")
    # A pipe and a device inside a copied folder are left out, the folder's files and subfolders
    # copied; reading either would never end (a pipe without writer, /dev/zero until the disk is full).
    odd = os.path.join(docs, "odd")
    write_bytes(os.path.join(odd, "keep.txt"), b"keep")
    write_bytes(os.path.join(odd, "sub", "deep.bin"), b"deep")
    os.mkfifo(os.path.join(odd, "pipe"))
    os.mkfifo(os.path.join(odd, "sub", "pipe"))
    os.symlink("/dev/zero", os.path.join(odd, "zeros"))
    odd_copy = os.path.join(docs, "odd-copy")
    check(runner.call("qor_fs_copy", [uri(odd), uri(odd_copy)], timeout=20) == {"ok": True}
          and tree_of(odd_copy) == {"keep.txt": b"keep", "sub": None, "sub/deep.bin": b"deep"},
          "a folder's pipes and device links are skipped, its regular files copied")
    shutil.rmtree(odd)
    write_bytes(os.path.join(docs, "target.txt"), b"old")
    check(runner.call("qor_fs_copy", [uri(text_path), uri(os.path.join(docs, "target.txt"))]) == {"ok": True}
          and read_bytes(os.path.join(docs, "target.txt")) == b"a\r\nb", "copying a file replaces the destination")
    check(runner.call("qor_fs_copy", [uri(missing), uri(copy)]) == {"ok": False, "error": "origem nao existe"},
          "copying a missing source")
    moved = os.path.join(docs, "moved", "project")
    check(runner.call("qor_fs_move", [uri(project), uri(moved)]) == {"ok": True} and tree_of(moved) == original
          and not os.path.exists(project), "a folder is moved with its whole content")
    check(runner.call("qor_fs_move", [uri(project), uri(moved)]) == {"ok": False, "error": "origem nao existe"},
          "moving a missing source")

    check(runner.call("qor_fs_unknown", []) == {"__unhandled": True}, "an unknown qor_fs_ name is left unhandled")


def check_confinement(runner, docs, home, work):
    outside = os.path.join(work, "outside")
    write_bytes(os.path.join(outside, "precious.txt"), b"keep me")
    before = tree_of(outside)

    def refused(reply):
        return isinstance(reply, dict) and reply.get("ok") is False and "fora das pastas" in reply.get("error", "")

    # A harmless folder outside first: only when that is refused are "/" and the home folder tried.
    check(refused(runner.call("qor_fs_delete", [uri(outside)])) and tree_of(outside) == before,
          "deleting a folder outside the program's folders is refused")
    check(refused(runner.call("qor_fs_delete", ["file:///"])), "deleting / is refused")
    check(refused(runner.call("qor_fs_delete", [uri(home)])) and os.path.isdir(docs), "deleting the home folder is refused")

    escape = uri(docs) + "/../escaped.txt"
    check(refused(runner.call("qor_fs_write", [escape, "x", "utf8"]))
          and not os.path.exists(os.path.join(os.path.dirname(docs), "escaped.txt")), "a ../ escape is refused")
    check(refused(runner.call("qor_fs_write", [uri(docs) + "/a/%2e%2e/%2e%2e/escaped.txt", "x", "utf8"])),
          "an escaped ../ escape is refused")
    check(refused(runner.call("qor_fs_mkdir", [uri(os.path.join(outside, "new"))])), "mkdir outside is refused")

    link = os.path.join(docs, "link")
    os.symlink(outside, link)
    check(refused(runner.call("qor_fs_write", [uri(link) + "/precious.txt", "gone", "utf8"])),
          "writing through a link out of the documents folder is refused")
    check(refused(runner.call("qor_fs_delete", [uri(link)])), "deleting through such a link is refused")
    check(refused(runner.call("qor_fs_copy", [uri(os.path.join(docs, "data.bin")), uri(link) + "/copy.bin"])),
          "copying into such a link is refused")
    check(refused(runner.call("qor_fs_move", [uri(link) + "/precious.txt", uri(os.path.join(docs, "p.txt"))])),
          "moving out of such a link is refused")
    check(tree_of(outside) == before, "nothing outside changed")

    # Reading and copy sources stay free: the page reads files the user picked anywhere.
    check(runner.call("qor_fs_read", [uri(os.path.join(outside, "precious.txt")), "utf8"]) == "keep me",
          "reading outside the program's folders works")
    check(runner.call("qor_fs_copy", [uri(os.path.join(outside, "precious.txt")), uri(os.path.join(docs, "picked.txt"))])
          == {"ok": True} and read_bytes(os.path.join(docs, "picked.txt")) == b"keep me", "copying from outside works")
    os.remove(link)


def check_transfers(runner, server, docs, work):
    # Upload: method, headers and body as the server received them; the page's query untouched.
    source = os.path.join(docs, "upload.bin")
    write_bytes(source, os.urandom(300 * 1024 + 7))
    url = server.base + "/upload/files?uploadType=media&name=a%2Fb"
    reply = runner.call("qor_fs_upload", [url, uri(source), "T", "PUT"])
    got = server.requests()[-1]
    check(reply == {"ok": True}, "upload answered by 200 is ok: %s" % reply)
    check(got["method"] == "PUT" and got["path"] == "/upload/files?uploadType=media&name=a%2Fb",
          "the server got PUT on the page's address: %s %s" % (got["method"], got["path"]))
    check(got["headers"].get("Authorization") == "Bearer T", "Authorization: Bearer T")
    check(got["headers"].get("Content-Type") == "application/octet-stream", "Content-Type: application/octet-stream")
    check(got["body_sha256"] == sha256_of(source), "the body's SHA-256 equals the file's")
    for status in (401, 404, 500):
        reply = runner.call("qor_fs_upload", [server.base + "/status/%d" % status, uri(source), "T", "POST"])
        check(reply.get("ok") is False and str(status) in reply.get("error", ""),
              "an upload answered %d is not a success: %s" % (status, reply))
    reply = runner.call("qor_fs_upload", [url, uri(os.path.join(docs, "none.bin")), "T", "POST"])
    check(reply == {"ok": False, "error": "Arquivo de origem n\u00e3o existe."}, "upload of a missing file")

    # Download: whole body written; failures leave the old file byte for byte, with no leftovers.
    body = os.urandom(500 * 1024 + 3)
    server.serve("song.m4a", body)
    target_folder = os.path.join(docs, "downloads")
    target = os.path.join(target_folder, "song.m4a")
    reply = runner.call("qor_fs_download", [server.base + "/files/song.m4a", uri(target), "T"])
    got = server.requests()[-1]
    check(reply == {"ok": True} and sha256_of(target) == hashlib.sha256(body).hexdigest(),
          "the downloaded file's SHA-256 equals the served body's: %s" % reply)
    check(got["method"] == "GET" and got["headers"].get("Authorization") == "Bearer T", "download sends GET with the token")
    for failing, what in (("/status/404", "a 404"), ("/status/500", "a 500"), ("/short/song.m4a", "a cut transfer")):
        server.serve("song.m4a", os.urandom(4096))
        reply = runner.call("qor_fs_download", [server.base + failing, uri(target), "T"])
        check(reply.get("ok") is False and hashlib.sha256(read_bytes(target)).hexdigest() == hashlib.sha256(body).hexdigest(),
              "%s keeps the old file byte for byte: %s" % (what, reply))
    check(os.listdir(target_folder) == ["song.m4a"], "no temporary file is left: %s" % os.listdir(target_folder))
    closed_port = server.base.rsplit(":", 1)[0] + ":9"
    check(runner.call("qor_fs_download", [closed_port + "/x", uri(target), "T"])
          == {"ok": False, "error": CONNECTION_FAILED_DOWNLOAD}, "an unreachable server answers the connection failure")

    # Worker threads: a quick call overtakes a slow download.
    server.serve("slow.bin", b"s" * 1000)
    slow = runner.send("qor_call", ["qor_fs_download", [server.base + "/slow/slow.bin", uri(os.path.join(docs, "slow.bin")), "T"]])
    quick = runner.send("qor_ping", ["quick"])
    runner.wait(slow)
    check(runner.arrival.index(quick) < runner.arrival.index(slow), "the message thread answers while a download runs")

    # Refused requests reach no server at all.
    count = len(server.requests())
    passwd_copy = os.path.join(docs, "passwd")
    for args, what in (
            (["file:///etc/passwd", uri(passwd_copy), "T"], "a file:// address"),
            (["http://example.invalid/x", uri(passwd_copy), "T"], "plain http to another host"),
            (["http://127.0.0.1@example.invalid/x", uri(passwd_copy), "T"], "another host behind user information"),
            ([server.base + "/files/song.m4a", uri(passwd_copy), "T\r\nX-Injected: 1"], "a token with CR LF")):
        reply = runner.call("qor_fs_download", args)
        check(reply.get("ok") is False and not os.path.exists(passwd_copy), "download refuses %s: %s" % (what, reply))
    for args, what in (
            (["file:///etc/passwd", uri(source), "T", "PUT"], "a file:// address"),
            (["http://example.invalid/x", uri(source), "T", "PUT"], "plain http to another host"),
            ([server.base + "/u", uri(source), "T\r\nX-Injected: 1", "PUT"], "a token with CR LF"),
            ([server.base + "/u", uri(source), "T", "PUT /x HTTP/1.1\r\nX-Injected: 1"], "a method with CR LF"),
            ([server.base + "/u", uri(source), "T", "DELETE"], "a method outside GET/POST/PUT/PATCH")):
        reply = runner.call("qor_fs_upload", args)
        check(reply.get("ok") is False, "upload refuses %s: %s" % (what, reply))
    check(len(server.requests()) == count, "refused requests never reached the server")
    check(runner.call("qor_fs_download", [server.base + "/files/song.m4a", uri(os.path.join(work, "out.m4a")), "T"])
          .get("ok") is False and not os.path.exists(os.path.join(work, "out.m4a")),
          "a download target outside the program's folders is refused")

    # The token is never logged.
    reply = runner.call("qor_fs_upload", [server.base + "/status/500", uri(source), SECRET_TOKEN, "POST"])
    check(reply.get("ok") is False and server.requests()[-1]["headers"].get("Authorization") == "Bearer " + SECRET_TOKEN,
          "a failing upload with a distinctive token")


def main():
    runner_path = sys.argv[1]
    work = tempfile.mkdtemp(prefix="halvorin-file-bridge.")
    env = test_env()
    home = env["HOME"]
    docs = os.path.join(home, ".config", "Halvorin")
    server = RecordingServer(work)
    try:
        runner = Runner([runner_path], env)
        try:
            check_local_commands(runner, docs, home)
            check_confinement(runner, docs, home, work)
            check_transfers(runner, server, docs, work)
        finally:
            code = runner.finish()
            sys.stderr.write("".join(runner.stderr))
    finally:
        server.stop()
    check(code == 0, "the runner exits with 0")
    output = "".join(runner.stderr) + "".join(runner.stdout)
    check(SECRET_TOKEN not in output, "the token appears nowhere in the program's output")
    shutil.rmtree(work, ignore_errors=True)
    shutil.rmtree(home, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
