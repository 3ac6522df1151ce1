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
import os
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from stand_in_http import StandInHandler, next_scripted_reply, run

script_file = sys.argv[1]
requests = []
taken = {}
lock = threading.Lock()


class Handler(StandInHandler):
    def handle_any(self):
        body = self.read_body().decode("utf-8", "replace")
        if self.command == "GET" and self.path == "/__requests":
            with lock:
                return self.send_scripted({"status": 200, "json": requests})
        route = f"{self.command} {self.path}"
        with lock:
            requests.append({"method": self.command, "path": self.path,
                             "headers": dict(self.headers.items()), "body": body})
            with open(script_file, encoding="utf-8") as f:
                replies = json.load(f).get(route)
            if not replies:
                reply = {"status": 404, "json": {"message": "no route"}}
            else:
                reply = next_scripted_reply(taken, route, replies)
        self.send_scripted(reply)

    do_GET = do_POST = do_PATCH = do_PUT = do_DELETE = handle_any


run(Handler)
