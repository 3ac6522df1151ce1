"""A scripted stand-in for Supabase's Management API and a project's data API.

Usage: supabase_stand_in.py SCRIPT_FILE
Prints its port, then answers on 127.0.0.1 until standard input closes.

SCRIPT_FILE is read again at every request, so a test may rewrite it. It holds
{"METHOD /path?query": [reply, ...]}: each request of that route takes the next
reply, the last one repeating. A reply is {"status": 200, "json": value} or
{"status": 200, "text": "raw body"}, with optional "headers" {name: value}.
Unknown routes answer 404 {"message": "no route"}.

GET /__requests answers the requests seen so far as a list of
{"method", "path", "headers" (name: value), "body"}.
"""
import json
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

script_file = sys.argv[1]
requests = []
taken = {}
lock = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode("utf-8", "replace") if length else ""
        if self.command == "GET" and self.path == "/__requests":
            with lock:
                return self.answer({"status": 200, "json": requests})
        route = f"{self.command} {self.path}"
        with lock:
            requests.append({"method": self.command, "path": self.path,
                             "headers": dict(self.headers.items()), "body": body})
            with open(script_file, encoding="utf-8") as f:
                replies = json.load(f).get(route)
            if not replies:
                reply = {"status": 404, "json": {"message": "no route"}}
            else:
                index = min(taken.get(route, 0), len(replies) - 1)
                taken[route] = index + 1
                reply = replies[index]
        self.answer(reply)

    def answer(self, reply):
        if "json" in reply:
            payload = json.dumps(reply["json"]).encode()
        else:
            payload = reply.get("text", "").encode()
        self.send_response(reply.get("status", 200))
        for name, value in reply.get("headers", {}).items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)

    do_GET = do_POST = do_PATCH = do_PUT = do_DELETE = handle_any


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
threading.Thread(target=server.serve_forever, daemon=True).start()
sys.stdin.read()
