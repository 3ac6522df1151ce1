"""A local HTTP server and a forwarding proxy for the HTTP client's tests.

Both listen on 127.0.0.1 on ports of their own choosing, printed as one line
"{server_port} {proxy_port} {tls_port}"; given a certificate and a key file as
arguments, the same routes are also served over TLS (else tls_port is 0). The
process ends when its standard input closes.

Server routes:
  /echo                   JSON {method, path, headers, body} of the request
  /redirect/{n}           a chain of n 302 redirects ending at /echo
  /redirect-to?url=&code= one redirect to the given URL (status 302 unless code is given)
  /status/{code}          that status with the body "status {code}"
  /stall                  headers, then no body for 10 s
  /slow-head              nothing for 10 s
  /stream                 three chunks 50 ms apart
The proxy forwards absolute-form requests to the server and adds "Via: stand-in-proxy".
"""
import http.client
import json
import os
import ssl
import sys
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from stand_in_http import StandInHandler, listen, serve_until_input_closes


class Server(StandInHandler):
    def handle_any(self):
        body = self.read_body()
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        parts = url.path.strip("/").split("/")
        if parts[0] == "echo":
            echo = {"method": self.command, "path": self.path,
                    "headers": [[k, v] for k, v in self.headers.items()],
                    "body": body.decode("utf-8", "replace")}
            self.send(200, json.dumps(echo).encode(), [("Content-Type", "application/json")])
        elif parts[0] == "redirect":
            n = int(parts[1])
            target = "/echo" if n <= 1 else f"/redirect/{n - 1}"
            self.send(302, b"moved", [("Location", target)])
        elif parts[0] == "redirect-to":
            self.send(int(query.get("code", "302")), b"", [("Location", query["url"])])
        elif parts[0] == "status":
            code = int(parts[1])
            self.send(code, f"status {code}".encode())
        elif parts[0] == "stall":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.flush()
            time.sleep(10)
        elif parts[0] == "trickle":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for _ in range(50):
                self.wfile.write(b"1\r\nx\r\n")
                self.wfile.flush()
                time.sleep(0.1)
            self.wfile.write(b"0\r\n\r\n")
        elif parts[0] == "slow-head":
            time.sleep(10)
        elif parts[0] == "stream":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for chunk in (b"one,", b"two,", b"three"):
                self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
                self.wfile.flush()
                time.sleep(0.05)
            self.wfile.write(b"0\r\n\r\n")
        else:
            self.send(404, b"not found")

    do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = do_HEAD = handle_any


class Proxy(StandInHandler):
    upstream_port = 0

    def forward(self):
        body = self.read_body() or None
        target = urllib.parse.urlsplit(self.path)
        path = target.path + ("?" + target.query if target.query else "")
        headers = {k: v for k, v in self.headers.items() if k.lower() != "proxy-connection"}
        headers["X-Proxied-Host"] = target.netloc
        upstream = http.client.HTTPConnection("127.0.0.1", self.upstream_port, timeout=10)
        upstream.request(self.command, path, body=body, headers=headers)
        reply = upstream.getresponse()
        headers = [(name, value) for name, value in reply.getheaders()
                   if name.lower() not in ("content-length", "transfer-encoding", "connection")]
        self.send(reply.status, reply.read(), headers + [("Via", "stand-in-proxy")])

    do_GET = do_POST = forward


def main():
    server = listen(Server)
    Proxy.upstream_port = server.server_port
    proxy = listen(Proxy)
    listeners = [server, proxy]
    tls_port = 0
    if len(sys.argv) == 3:
        tls = listen(Server)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[1], sys.argv[2])
        tls.socket = context.wrap_socket(tls.socket, server_side=True)
        tls_port = tls.server_port
        listeners.append(tls)
    serve_until_input_closes(listeners, [server.server_port, proxy.server_port, tls_port])


if __name__ == "__main__":
    main()
