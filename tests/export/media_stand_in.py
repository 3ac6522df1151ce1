"""A web server that a document's images may name, for the export's tests.

Listens on 127.0.0.1 on a port of its own choosing, printed as the first line; ends
when its standard input closes.

Routes:
  /count   how many other requests it has answered, as text (not counted itself)
  anything else: a 1x1 PNG followed by the bytes "STAND-IN-BYTES"
"""
import base64
import os
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from stand_in_http import StandInHandler, run

PIXEL = base64.b64decode(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==")
lock = threading.Lock()
answered = 0


class Handler(StandInHandler):
    def do_GET(self):
        global answered
        if self.path == "/count":
            with lock:
                self.send(200, str(answered).encode(), [("Content-Type", "text/plain")])
            return
        with lock:
            answered += 1
        self.send(200, PIXEL + b"STAND-IN-BYTES", [("Content-Type", "image/png")])


run(Handler)
