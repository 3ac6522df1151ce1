"""The HTTP side every service stand-in of the tests shares.

A stand-in subclasses StandInHandler for its routes and calls run(Handler): it
listens on 127.0.0.1 at a port the system picks, prints the port as its first
line and answers until its standard input closes.

Stand-ins live in folders of tests/ and import this module after putting this
folder on their path:
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
"""
import json
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class StandInServer(ThreadingHTTPServer):
    # A request still being answered does not keep the stand-in alive after its input closes.
    daemon_threads = True


class StandInHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def read_body(self):
        """The request's body: as many bytes as its Content-Length gives, fewer if the peer stops."""
        length = int(self.headers.get("Content-Length") or 0)
        chunks = []
        while length > 0:
            chunk = self.rfile.read(min(length, 1 << 20))
            if not chunk:
                break
            chunks.append(chunk)
            length -= len(chunk)
        return b"".join(chunks)

    def send(self, status, body=b"", headers=()):
        """A whole reply: the status, the headers (name, value) in order, the length and the body."""
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def send_scripted(self, reply):
        """A scripted reply: {"status": 200, "json": value} or {"status": 200, "text": "raw body"},
        with optional "headers" {name: value}."""
        if "json" in reply:
            payload = json.dumps(reply["json"]).encode()
        else:
            payload = reply.get("text", "").encode()
        self.send(reply.get("status", 200), payload, reply.get("headers", {}).items())


def next_scripted_reply(taken, route, replies):
    """The reply a route's next request takes from its script, the last one repeating;
    `taken` counts the requests of each route so far."""
    index = min(taken.get(route, 0), len(replies) - 1)
    taken[route] = index + 1
    return replies[index]


def listen(handler, server_class=StandInServer):
    """A server for the handler on 127.0.0.1, at a port the system picks; not serving yet."""
    return server_class(("127.0.0.1", 0), handler)


def serve_until_input_closes(servers, ports=None):
    """Serves each server on a thread of its own, prints the ready line (the given ports,
    else the servers' own) and returns when standard input closes."""
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print(*(ports if ports is not None else [server.server_port for server in servers]),
          flush=True)
    sys.stdin.read()


def run(handler, server_class=StandInServer):
    """One server for the handler, answering until standard input closes."""
    serve_until_input_closes([listen(handler, server_class)])
