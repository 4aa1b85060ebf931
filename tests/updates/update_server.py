#!/usr/bin/env python3
"""A loopback update server for the tests.

    update_server.py ROUTES_FILE REQUEST_LOG [KEY_FILE]

Listens on 127.0.0.1 on a free port and prints one JSON line: the port and the public halves
of two key pairs ("key": exponent 65537, "key3": exponent 3). The pairs are made at start, or
taken from KEY_FILE when it exists (it is written when it does not: making them takes seconds). For every
request it appends the request's path and query to REQUEST_LOG and answers from ROUTES_FILE,
read again each time: a JSON object from path to route. A route's fields, all optional:

    status         HTTP status (200)
    body           reply text ("")
    pad_to         pad the body with spaces to this many bytes
    file           serve this file's bytes instead of `body`
    sign           "good" (default), "none" (no signature header), "bad" (a wrong number),
                   "good3" (signed with the exponent-3 key), "forge3" (no private key used:
                   a number whose cube ends in the digest)
    top_zero       pad with spaces until the digest's most significant byte is zero
    hang           seconds to wait before closing the connection without answering
    stall          seconds to wait after the headers before sending the body
"""
import hashlib
import http.server
import json
import os
import socketserver
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import update_keys  # noqa: E402

KEY = KEY3 = None


def load_keys(key_file):
    """Both pairs, from KEY_FILE when it holds them, else new ones (then saved there)."""
    global KEY, KEY3
    if key_file and os.path.exists(key_file):
        with open(key_file) as f:
            saved = json.load(f)
        KEY, KEY3 = [((e, n), (d, n)) for e, n, d in (saved["key"], saved["key3"])]
        return
    KEY = update_keys.create_key_pair(2048)
    KEY3 = update_keys.create_key_pair(2048, exponent=3)
    if key_file:
        temporary = "%s.%d" % (key_file, os.getpid())
        with open(temporary, "w") as f:
            json.dump({"key": [KEY[0][0], KEY[0][1], KEY[1][0]], "key3": [KEY3[0][0], KEY3[0][1], KEY3[1][0]]}, f)
        os.replace(temporary, key_file)


def digest(body):
    return hashlib.sha256(body).digest()


def pad_until(body, condition):
    while not condition(digest(body)):
        body += b" "
    return body


def cube_root_mod_2_256(value):
    """s with s**3 == value (mod 2**256); value must be odd. Lifted one bit at a time."""
    s = 1
    for bit in range(1, 256):
        if ((s ** 3 - value) >> bit) & 1:
            s |= 1 << bit
    return s


def reply_for(route):
    if "file" in route:
        with open(route["file"], "rb") as f:
            body = f.read()
    else:
        body = route.get("body", "").encode("utf-8")
    if "pad_to" in route:
        body = body + b" " * (route["pad_to"] - len(body))
    if route.get("top_zero"):
        body = pad_until(body, lambda d: d[31] == 0)

    sign = route.get("sign", "good")
    if sign == "forge3":
        body = pad_until(body, lambda d: d[0] & 1)
        signature = "%x" % cube_root_mod_2_256(update_keys.digest_value(body))
    elif sign == "good":
        signature = update_keys.sign(KEY[1], body)
    elif sign == "good3":
        signature = update_keys.sign(KEY3[1], body)
    elif sign == "bad":
        signature = "%x" % ((int(update_keys.sign(KEY[1], body), 16) + 1) % KEY[0][1])
    else:
        signature = None
    return body, signature


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        with open(self.server.request_log, "a") as log:
            log.write(self.path + "\n")
        with open(self.server.routes_file) as f:
            routes = json.load(f)
        route = routes.get(self.path.split("?")[0])
        if route is None:
            self.send_error(404)
            return
        if "hang" in route:
            time.sleep(route["hang"])
            self.close_connection = True
            return
        body, signature = reply_for(route)
        self.send_response(route.get("status", 200))
        self.send_header("Content-Type", "application/octet-stream" if "file" in route else "text/html")
        self.send_header("Content-Length", str(len(body)))
        if signature is not None:
            self.send_header("X-Updater-Signature", signature)
        self.end_headers()
        try:
            if "stall" in route:
                self.wfile.flush()
                time.sleep(route["stall"])
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def log_message(self, *args):
        pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def main():
    load_keys(sys.argv[3] if len(sys.argv) > 3 else None)
    server = Server(("127.0.0.1", 0), Handler)
    server.routes_file, server.request_log = sys.argv[1], sys.argv[2]
    print(json.dumps({"port": server.server_address[1], "key": update_keys.key_text(KEY[0]),
                      "key3": update_keys.key_text(KEY3[0])}), flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
