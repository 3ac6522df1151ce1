"""A PostgreSQL peer that accepts TLS and then refuses every login with one message,
or accepts the login and fails the script.

Usage: postgres_fake_peer.py CA_PEM CA_KEY MODE HOST
MODE: "starting-up" (57P03, the database system is starting up), "tenant-not-found"
(a pooler that does not know the user), "tenant-other" (a pooler message naming
tenant/user without "not found"), "no-tls" (declines TLS), "script-lost" (closes the
connection when the script arrives) or "script-refused" (refuses the script with
42501, keeping the connection).
Its certificate, signed by the given CA, names HOST. Prints its port; ends when
standard input closes.
"""
import os
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import threading

ca_pem, ca_key, mode, host = sys.argv[1:5]
MESSAGES = {
    "starting-up": ("57P03", "the database system is starting up"),
    "tenant-not-found": ("XX000", "Tenant/User not found: (ENOTFOUND) tenant/user postgres.x not found"),
    "tenant-other": ("XX000", "tenant/user postgres.x is suspended"),
}

folder = tempfile.mkdtemp()
key, csr, crt, san = (os.path.join(folder, n) for n in ("k.pem", "r.csr", "c.pem", "san.cnf"))
with open(san, "w") as f:
    f.write(f"subjectAltName=DNS:{host}\n")
quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, "check": True}
subprocess.run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=fake-peer",
                "-keyout", key, "-out", csr], **quiet)
subprocess.run(["openssl", "x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key,
                "-CAcreateserial", "-CAserial", os.path.join(folder, "ca.srl"), "-days", "2",
                "-extfile", san, "-out", crt], **quiet)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(crt, key)


def read_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise ConnectionError
        data += chunk
    return data


def message(kind, body=b""):
    return kind + struct.pack("!i", len(body) + 4) + body


def error_response(severity, sqlstate, text):
    fields = b"".join(tag + value.encode() + b"\0" for tag, value in
                      ((b"S", severity), (b"V", severity), (b"C", sqlstate), (b"M", text)))
    return message(b"E", fields + b"\0")


def fail_script(tls):
    tls.sendall(message(b"R", struct.pack("!i", 0)) + message(b"Z", b"I"))
    kind = read_exact(tls, 1)
    length = struct.unpack("!i", read_exact(tls, 4))[0]
    read_exact(tls, length - 4)
    if kind == b"Q" and mode == "script-refused":
        tls.sendall(error_response("ERROR", "42501", "permission denied for schema public") +
                    message(b"Z", b"I"))
        read_exact(tls, 1)  # until the client goes


def serve(conn):
    try:
        length, code = struct.unpack("!ii", read_exact(conn, 8))
        if code != 80877103:  # not an SSLRequest
            return
        if mode == "no-tls":
            conn.sendall(b"N")
            read_exact(conn, 4)
            return
        conn.sendall(b"S")
        tls = context.wrap_socket(conn, server_side=True)
        length = struct.unpack("!i", read_exact(tls, 4))[0]
        read_exact(tls, length - 4)
        if mode.startswith("script-"):
            fail_script(tls)
        else:
            tls.sendall(error_response("FATAL", *MESSAGES[mode]))
        tls.close()
    except (ConnectionError, ssl.SSLError, OSError):
        pass
    finally:
        conn.close()


server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", 0))
server.listen(16)
print(server.getsockname()[1], flush=True)


def accept_forever():
    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


threading.Thread(target=accept_forever, daemon=True).start()
sys.stdin.read()
