#!/usr/bin/python3
"""A local update server for the shell's tests: HTTPS on 127.0.0.1 with a certificate of a
test authority made here with openssl, plus a plain HTTP port. Routes come from
FOLDER/routes.json, read anew on every request:
  {"/path": {"status": 200, "type": "...", "body": "text" | "body_hex": "..",
             "declare": N (Content-Length sent, default the body's), "location": "url"}}
Every request is appended to FOLDER/requests.log as "https GET /path" or "http GET /path".
Prints "ready <https port> <http port>" once both listen.

usage: update_server.py FOLDER
"""
import http.server
import json
import os
import ssl
import subprocess
import sys
import threading

folder = sys.argv[1]


def make_certificates():
    def run(*args):
        subprocess.run(["openssl", *args], check=True, cwd=folder,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=omx test authority",
        "-keyout", "ca.key", "-out", "ca.pem")
    run("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
        "-keyout", "server.key", "-out", "server.csr")
    with open(os.path.join(folder, "san.ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n")
    run("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
        "-days", "2", "-extfile", "san.ext", "-out", "server.pem")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    scheme = "https"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with open(os.path.join(folder, "requests.log"), "a") as log:
            log.write("%s GET %s\n" % (self.scheme, self.path))
        try:
            with open(os.path.join(folder, "routes.json")) as f:
                routes = json.load(f)
        except FileNotFoundError:
            routes = {}
        route = routes.get(self.path)
        if route is None:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if "body_hex" in route:
            body = bytes.fromhex(route["body_hex"])
        else:
            body = route.get("body", "").encode(route.get("encoding", "utf-8"))
        self.send_response(route.get("status", 200))
        if "type" in route:
            self.send_header("Content-Type", route["type"])
        if "location" in route:
            self.send_header("Location", route["location"])
        declared = route.get("declare", len(body))
        self.send_header("Content-Length", str(declared))
        if declared != len(body):
            self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()
        if declared != len(body):
            # A body cut short: the connection ends before the declared length.
            self.close_connection = True


class PlainHandler(Handler):
    scheme = "http"


def main():
    make_certificates()
    secure = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(folder, "server.pem"), os.path.join(folder, "server.key"))
    secure.socket = context.wrap_socket(secure.socket, server_side=True)
    plain = http.server.ThreadingHTTPServer(("127.0.0.1", 0), PlainHandler)
    for server in (secure, plain):
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print("ready %d %d" % (secure.server_address[1], plain.server_address[1]), flush=True)
    # Runs until the test kills it.
    threading.Event().wait()


main()
