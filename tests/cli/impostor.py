#!/usr/bin/env python3
"""A server that poses as PostgreSQL to catch a password: it asks every client for its password
in clear text (over TLS when it offers TLS) and then refuses the login.

    impostor.py plain PORTFILE LOGFILE
    impostor.py tls PORTFILE LOGFILE CERT KEY

It listens on a free port of 127.0.0.1, writes the port to PORTFILE, and writes one JSON line a
connection to LOGFILE: {"tls": whether it was encrypted, "password": what the client sent, or
null}. It stops when its standard input closes.
"""
import json
import os
import socket
import ssl
import struct
import sys
import threading

SSL_REQUEST = 80877103
LOG_LOCK = threading.Lock()
GSS_REQUEST = 80877104


def read_exactly(conn, count):
    data = b""
    while len(data) < count:
        chunk = conn.recv(count - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def serve(conn, mode, context, log):
    entry = {"tls": False, "password": None}
    try:
        conn.settimeout(10)
        while True:
            length, code = struct.unpack("!ii", read_exactly(conn, 8))
            if code == GSS_REQUEST:
                conn.sendall(b"N")
                continue
            if code == SSL_REQUEST:
                if mode == "tls":
                    conn.sendall(b"S")
                    entry["tls"] = True
                    conn = context.wrap_socket(conn, server_side=True)
                else:
                    conn.sendall(b"N")
                length, code = struct.unpack("!ii", read_exactly(conn, 8))
            read_exactly(conn, length - 8)  # the rest of the start-up message
            break
        conn.sendall(b"R" + struct.pack("!ii", 8, 3))  # a clear-text password, please
        kind = read_exactly(conn, 1)
        size = struct.unpack("!i", read_exactly(conn, 4))[0]
        body = read_exactly(conn, size - 4)
        if kind == b"p":
            entry["password"] = body.rstrip(b"\0").decode("utf-8", "replace")
        fields = b"SFATAL\0VFATAL\0C28P01\0Mpassword authentication failed\0\0"
        conn.sendall(b"E" + struct.pack("!i", 4 + len(fields)) + fields)
    except (EOFError, OSError, ssl.SSLError, struct.error):
        pass
    finally:
        with LOG_LOCK:
            log.write(json.dumps(entry) + "\n")
            log.flush()
        try:
            conn.close()
        except OSError:
            pass


def main():
    mode, port_file, log_file = sys.argv[1:4]
    context = None
    if mode == "tls":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[4], sys.argv[5])
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(16)
    log = open(log_file, "a", encoding="utf-8")
    with open(port_file + ".part", "w", encoding="ascii") as out:
        out.write(str(server.getsockname()[1]))
    os.rename(port_file + ".part", port_file)

    def accept():
        while True:
            try:
                conn, _ = server.accept()
            except OSError:
                return
            threading.Thread(target=serve, args=(conn, mode, context, log), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    sys.stdin.read()  # until the test closes it


if __name__ == "__main__":
    main()
