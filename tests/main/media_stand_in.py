"""A web server of external media for the asset scheme's tests, on 127.0.0.1.

Prints its port, then serves until its standard input closes:
  /pic.png    200, Content-Type image/png, the body "0123456789"
  /gone       404, the body "gone"
  /odd-type   200, a Content-Type holding a non-ASCII byte, the body "x"
  /huge       200, an endless body of zero bytes
  /silent     nothing for 30 s
  /echo       200, the request's header names, one per line
  /slow       200, 30 bytes "0123456789" three times, one third a second
  /long       200, about 63 MiB of which byte i is i % 251
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from stand_in_http import StandInHandler, run


# Whole chunks of whole patterns, so that byte i of the body is i % 251.
LONG_CHUNK = bytes(i % 251 for i in range(251 * 4096))
LONG_LENGTH = len(LONG_CHUNK) * 64


class Media(StandInHandler):
    def do_GET(self):
        if self.path == "/pic.png":
            self.send(200, b"0123456789", [("Content-Type", "image/png")])
        elif self.path == "/gone":
            self.send(404, b"gone")
        elif self.path == "/odd-type":
            self.send(200, b"x", [("Content-Type", "image/\xe9")])
        elif self.path == "/huge":
            self.send_response(200)
            self.send_header("Content-Type", "video/webm")
            self.end_headers()
            chunk = bytes(1 << 20)
            try:
                while True:
                    self.wfile.write(chunk)
            except OSError:
                pass
        elif self.path == "/silent":
            time.sleep(30)
        elif self.path == "/echo":
            self.send(200, "\n".join(self.headers.keys()).encode())
        elif self.path == "/slow":
            self.send_response(200)
            self.send_header("Content-Length", "30")
            self.end_headers()
            for _ in range(3):
                self.wfile.write(b"0123456789")
                self.wfile.flush()
                time.sleep(1)
        elif self.path == "/long":
            self.send_response(200)
            self.send_header("Content-Type", "video/webm")
            self.send_header("Content-Length", str(LONG_LENGTH))
            self.end_headers()
            try:
                for offset in range(0, LONG_LENGTH, len(LONG_CHUNK)):
                    self.wfile.write(LONG_CHUNK)
            except OSError:
                pass
        else:
            self.send(500)


run(Media)
