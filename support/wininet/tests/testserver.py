#!/usr/bin/env python3
"""Loopback HTTP/HTTPS server for the WinINet tests.

Prints "PORT <n>" once it listens. Routes:
  /plain?size=N            N bytes of text (default "hello world")
  /gzip?size=N             gzip of N bytes of text, Content-Encoding: gzip
  /echo                    request line, headers and body, plus "peer: <port>"
  /auth?user=U&pass=P      200 with the right Basic credentials, else 401
  /setcookie?c=...         one Set-Cookie header per c
  /cookies                 the Cookie header as the body
  /slow?size=N&chunk=M&delay=MS   N bytes in pieces of M every MS milliseconds
  /redirect?to=URL&code=C  a redirect
  /status?code=C           that status
  /sleep?ms=MS             answers after MS milliseconds
  /drop                    closes the connection without an answer
"""
import base64
import gzip
import http.server
import socketserver
import ssl
import sys
import time
import urllib.parse


def text(size):
    unit = b'{"SECID":"GRNG","PRICE":123.45,"BOARDID":"KBMN"},'
    return (unit * (size // len(unit) + 1))[:size]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, code, body=b"", headers=()):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def body(self):
        n = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(n) if n else b""

    def do_HEAD(self):
        self.do_GET()

    def do_POST(self):
        self.do_GET()

    def do_PUT(self):
        self.do_GET()

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        q = urllib.parse.parse_qs(url.query)
        arg = lambda k, d=None: q.get(k, [d])[0]
        path = url.path
        if path == "/plain":
            size = arg("size")
            body = text(int(size)) if size else b"hello world"
            self.answer(200, body, [("Content-Type", "text/plain; charset=utf-8")])
        elif path == "/gzip":
            body = gzip.compress(text(int(arg("size", "65536"))), mtime=0)
            self.answer(200, body, [("Content-Type", "application/json"), ("Content-Encoding", "gzip")])
        elif path == "/echo":
            received = self.body()
            lines = [self.requestline] + ["%s: %s" % kv for kv in self.headers.items()]
            lines.append("peer: %d" % self.client_address[1])
            out = ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + received
            self.answer(200, out, [("Content-Type", "text/plain")])
        elif path == "/auth":
            want = "Basic " + base64.b64encode(("%s:%s" % (arg("user", ""), arg("pass", ""))).encode()).decode()
            if self.headers.get("Authorization") == want:
                self.answer(200, b"welcome")
            else:
                self.answer(401, b"denied", [("WWW-Authenticate", 'Basic realm="test"')])
        elif path == "/setcookie":
            self.answer(200, b"ok", [("Set-Cookie", c) for c in q.get("c", [])])
        elif path == "/cookies":
            self.answer(200, (self.headers.get("Cookie") or "").encode("latin-1"))
        elif path == "/slow":
            size, chunk, delay = int(arg("size", "16384")), int(arg("chunk", "1024")), int(arg("delay", "20"))
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            data = text(size)
            try:
                for i in range(0, size, chunk):
                    self.wfile.write(data[i:i + chunk])
                    self.wfile.flush()
                    time.sleep(delay / 1000.0)
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                self.close_connection = True
        elif path == "/redirect":
            self.answer(int(arg("code", "302")), b"moved", [("Location", arg("to", "/plain"))])
        elif path == "/status":
            self.answer(int(arg("code", "200")), b"status body")
        elif path == "/sleep":
            time.sleep(int(arg("ms", "1000")) / 1000.0)
            self.answer(200, b"late")
        elif path == "/drop":
            self.close_connection = True
            self.connection.shutdown(2)
        else:
            self.answer(404, b"not found")


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass  # clients that hang up early are part of the tests


def main():
    args = sys.argv[1:]
    server = Server(("127.0.0.1", 0), Handler)
    if args and args[0] == "--tls":
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args[1], args[2])
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
