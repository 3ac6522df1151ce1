"""The release feed and its packages, for the updater's tests.

Listens on 127.0.0.1 on a port of its own choosing, printed on its first line; ends
when its standard input closes.

  PUT  /feed                 the feed's next replies: JSON {"status": 200, "body": "..."}
  GET  /feed                 that reply (the body as given)
  PUT  /files/{name}         stores the request body as a file
  GET  /files/{name}?mode=   the file: with its length (default), "no-length" (the body
                             ends with the connection), "short" (half of it, then the
                             connection drops), "stall" (the first KiB, then nothing until
                             POST /release), "missing" (404), "redirect-http" (302 to the
                             same file over http at "localhost")
  POST /release              lets every stalled download end (the connection drops)
  GET  /count                {"feed": requests of /feed, "files": requests of /files}
"""
import json
import os
import sys
import threading
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from stand_in_http import StandInHandler, StandInServer, run

feed = {"status": 200, "body": "{}"}
files = {}
counts = {"feed": 0, "files": 0}
released = threading.Event()
lock = threading.Lock()


class Handler(StandInHandler):
    def reply(self, code, body=b"", content_type="application/json"):
        self.send(code, body, [("Content-Type", content_type)])

    def do_PUT(self):
        global feed
        path = urllib.parse.urlsplit(self.path).path
        body = self.read_body()
        if path == "/feed":
            with lock:
                feed = json.loads(body)
            released.clear()
        elif path.startswith("/files/"):
            with lock:
                files[urllib.parse.unquote(path[len("/files/"):])] = body
        self.reply(204)

    def do_POST(self):
        self.read_body()
        released.set()
        self.reply(204)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        mode = dict(urllib.parse.parse_qsl(url.query)).get("mode", "")
        if url.path == "/count":
            self.reply(200, json.dumps(counts).encode())
        elif url.path == "/feed":
            counts["feed"] += 1
            body = feed["body"].encode()
            kind = "text/html" if body.startswith(b"<") else "application/json"
            self.reply(feed["status"], body, kind)
        elif url.path.startswith("/files/"):
            counts["files"] += 1
            self.send_file(urllib.parse.unquote(url.path[len("/files/"):]), mode)
        else:
            self.reply(404, b"<html>Not Found</html>", "text/html")

    def send_file(self, name, mode):
        data = files.get(name)
        if data is None or mode == "missing":
            self.reply(404, b"<html>Not Found</html>", "text/html")
            return
        if mode == "redirect-http":
            self.send_response(302)
            self.send_header("Location", f"http://localhost:{self.server.server_port}/files/{name}")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if mode == "no-length":
            self.send_header("Connection", "close")
        else:
            self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        view = memoryview(data)
        if mode == "short":
            view = view[: len(data) // 2]
        elif mode == "stall":
            self.wfile.write(view[:1024])
            self.wfile.flush()
            released.wait(60)
            self.close_connection = True
            return
        for start in range(0, len(view), 1 << 20):
            self.wfile.write(view[start:start + (1 << 20)])
        if mode in ("short", "no-length"):
            self.close_connection = True


class Server(StandInServer):
    def handle_error(self, request, client_address):
        pass  # clients that stop reading (refused packages) are expected


if __name__ == "__main__":
    run(Handler, Server)
