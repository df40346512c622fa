#!/usr/bin/python3
"""DDE test server over the local-socket wire format of platform/dde (README.md), standard library only.

Serves "Excel" (workbooks and sheets, topics "[Book]Sheet"), "Excel.Application" (the automation calls,
topic "Automation") and a generic service (--generic NAME, default "QBSink") whose topics are created on
connect. Each topic or sheet keeps a grid of cells, filled by XlTable and CF_TEXT pokes (decoded from the
format itself) and changed by "InsertRow(%d)", "DeleteRow(%d)", "DeleteAll" and the automation row
operations. Every transaction is recorded; the test drives the server with JSON lines on stdin and reads
one JSON line per command on stdout (the first line is {"ready": ...} once the services listen).

Commands: ackdelay {ms} (negative: never acknowledge), refuse {on}, drop, restart {ms}, rows {n},
reply {item, text}, grid {topic}, log, clearlog, books, addbook {name, path, sheets}, quit.
"""
import argparse
import json
import os
import re
import selectors
import socket
import stat
import struct
import sys
import time

F_INITIATE, F_INITIATE_ACK, F_EXECUTE, F_POKE, F_REQUEST, F_ADVSTART, F_ADVSTOP, F_ACK, F_DATA, F_ADVDATA, \
    F_TERMINATE = range(1, 12)
DDE_FACK = 0x8000
SAFE = set(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-")


def socket_folder():
    rt = os.environ.get("XDG_RUNTIME_DIR")
    if rt:
        folder = os.path.join(rt, "quellbar-dde")
    else:
        tmp = os.environ.get("TMPDIR") or "/tmp"
        folder = os.path.join(tmp.rstrip("/") or "/", "quellbar-dde-%d" % os.geteuid())
    try:
        os.mkdir(folder, 0o700)
    except FileExistsError:
        pass
    st = os.lstat(folder)
    if not stat.S_ISDIR(st.st_mode) or st.st_uid != os.geteuid() or st.st_mode & 0o077:
        raise SystemExit("socket folder %s is not private" % folder)
    return folder


def service_path(name):
    enc = "".join(chr(b) if b in SAFE else "%%%02X" % b for b in name.encode("utf-8"))
    return os.path.join(socket_folder(), enc + ".dde")


# ---- wire --------------------------------------------------------------------------------------------

class Reader:
    def __init__(self, data):
        self.d, self.p = data, 0

    def u8(self):
        v = self.d[self.p]
        self.p += 1
        return v

    def u32(self):
        v = struct.unpack_from("<I", self.d, self.p)[0]
        self.p += 4
        return v

    def str(self):
        n = self.u32()
        s = self.d[self.p:self.p + 2 * n].decode("utf-16-le")
        self.p += 2 * n
        return s

    def bytes(self):
        n = self.u32()
        b = self.d[self.p:self.p + n]
        self.p += n
        return b


def w_str(s):
    e = s.encode("utf-16-le")
    return struct.pack("<I", len(e) // 2) + e


def w_bytes(b):
    return struct.pack("<I", len(b)) + b


def frame(t, payload=b""):
    return struct.pack("<IB", len(payload) + 1, t) + payload


# ---- XlTable -----------------------------------------------------------------------------------------

def decode_xltable(data):
    """Returns (rows, cols, cells) with cells a list of values in row order (None: blank)."""
    p = 0
    rows = cols = 0
    cells = []
    while p + 4 <= len(data):
        typ, size = struct.unpack_from("<HH", data, p)
        p += 4
        body = data[p:p + size]
        if len(body) != size:
            raise ValueError("block past the end")
        p += size
        if typ == 16:
            rows, cols = struct.unpack_from("<HH", body, 0)
        elif typ == 1:
            cells += list(struct.unpack("<%dd" % (size // 8), body))
        elif typ == 2:
            q = 0
            while q < size:
                n = body[q]
                cells.append(body[q + 1:q + 1 + n].decode("cp1251"))
                q += 1 + n
        elif typ == 3:
            cells += [bool(v) for v in struct.unpack("<%dH" % (size // 2), body)]
        elif typ == 5:
            cells += [None] * struct.unpack_from("<H", body, 0)[0]
        else:
            raise ValueError("block type %d" % typ)
    if p != len(data):
        raise ValueError("trailing bytes")
    return rows, cols, cells


ITEM = re.compile(r"^R(\d+)C(\d+)(?::R(\d+)C(\d+))?$", re.I)


class Grid:
    def __init__(self):
        self.cells = {}

    def put(self, r, c, v):
        if v is None or v == "":
            self.cells.pop((r, c), None)
        else:
            self.cells[(r, c)] = v

    def shift_rows(self, y, down, x0=1, x1=1 << 30):
        moved = {}
        for (r, c), v in self.cells.items():
            if c < x0 or c > x1:
                moved[(r, c)] = v
            elif down:
                moved[(r + 1 if r >= y else r, c)] = v
            elif r != y:
                moved[(r - 1 if r > y else r, c)] = v
        self.cells = moved

    def clear(self, y0=1, y1=1 << 30, x0=1, x1=1 << 30):
        self.cells = {k: v for k, v in self.cells.items() if not (y0 <= k[0] <= y1 and x0 <= k[1] <= x1)}

    def dump(self):
        return [[r, c, v] for (r, c), v in sorted(self.cells.items())]


# ---- Excel object model ------------------------------------------------------------------------------

class Excel:
    def __init__(self, server):
        self.server = server
        self.objects = {0: {"type": "app"}}
        self.next_id = 1
        self.books = []
        self.calculation = -4105
        self.default_path = os.environ.get("DDESERVER_DEFAULT_PATH", "/tmp")
        self.book_counter = 0

    def ref(self, obj):
        for k, v in self.objects.items():
            if v is obj:
                return {"obj": k}
        k = self.next_id
        self.next_id += 1
        self.objects[k] = obj
        return {"obj": k}

    def add_book(self, name=None, path="", sheets=("Sheet1",)):
        if name is None:
            self.book_counter += 1
            name = "Book%d" % self.book_counter
        book = {"type": "book", "name": name, "path": path, "saved": True, "sheets": []}
        for s in sheets:
            book["sheets"].append({"type": "sheet", "name": s, "grid": Grid(), "book": book})
        self.books.append(book)
        return book

    def topic_sheet(self, topic):
        m = re.match(r"^\[(.*)\](.*)$", topic)
        if not m:
            return None
        for b in self.books:
            if b["name"].lower() == m.group(1).lower():
                for s in b["sheets"]:
                    if s["name"].lower() == m.group(2).lower():
                        return s
        return None

    def full_name(self, b):
        return os.path.join(b["path"], b["name"]) if b["path"] else b["name"]

    def save(self, b, path):
        with open(path, "w") as f:
            json.dump({s["name"]: s["grid"].dump() for s in b["sheets"]}, f)
        b["path"], b["name"], b["saved"] = os.path.dirname(path), os.path.basename(path), True

    def call(self, o, m, k, a):
        obj = self.objects.get(o)
        if obj is None:
            raise ValueError("no object %s" % o)
        t = obj["type"]
        if t == "app":
            if m == "Workbooks":
                return self.ref({"type": "books"})
            if m == "DefaultFilePath":
                return self.default_path
            if m == "Calculation":
                if k == "put":
                    self.calculation = a[0]
                    return None
                return self.calculation
            if m in ("Visible", "UserControl", "Interactive"):
                return None if k == "put" else True
            if m == "Quit":
                return None
        if t == "books":
            if m == "Count":
                return len(self.books)
            if m == "Item":
                return self.ref(self.books[a[0] - 1])
            if m == "Add":
                return self.ref(self.add_book())
            if m == "Open":
                path = a[0]
                if not os.path.isfile(path):
                    raise ValueError("'%s' could not be found" % path)
                return self.ref(self.add_book(os.path.basename(path), os.path.dirname(path)))
        if t == "book":
            if m == "Name":
                return obj["name"]
            if m == "FullName":
                return self.full_name(obj)
            if m == "Path":
                return obj["path"]
            if m == "Saved":
                return obj["saved"]
            if m == "Save":
                self.save(obj, self.full_name(obj))
                return None
            if m == "SaveAs":
                self.save(obj, a[0])
                return None
            if m == "Sheets":
                return self.ref({"type": "sheets", "book": obj})
            if m == "Application":
                return {"obj": 0}
        if t == "sheets":
            sheets = obj["book"]["sheets"]
            if m == "Count":
                return len(sheets)
            if m == "Item":
                return self.ref(sheets[a[0] - 1])
            if m == "Add":
                n = len(sheets) + 1
                names = {s["name"] for s in sheets}
                while "Sheet%d" % n in names:
                    n += 1
                s = {"type": "sheet", "name": "Sheet%d" % n, "grid": Grid(), "book": obj["book"]}
                sheets.append(s)
                return self.ref(s)
        if t == "sheet":
            if m == "Name":
                if k == "put":
                    obj["name"] = a[0]
                    return None
                return obj["name"]
            if m == "Rows":
                if a:
                    return self.ref({"type": "range", "sheet": obj, "y0": a[0], "y1": a[0], "x0": 1, "x1": 1 << 30})
                return self.ref({"type": "rows", "sheet": obj})
            if m == "Cells":
                return self.ref({"type": "cell", "y": a[0], "x": a[1]})
            if m == "Range":
                c1, c2 = self.objects[a[0]["obj"]], self.objects[a[1]["obj"]]
                return self.ref({"type": "range", "sheet": obj, "y0": c1["y"], "y1": c2["y"], "x0": c1["x"],
                                 "x1": c2["x"]})
            if m == "Application":
                return {"obj": 0}
        if t == "rows":
            if m == "Count":
                return self.server.rows
            if m == "Clear":
                obj["sheet"]["grid"].clear()
                return None
            if m == "Item":
                return self.ref({"type": "range", "sheet": obj["sheet"], "y0": a[0], "y1": a[0], "x0": 1,
                                 "x1": 1 << 30})
        if t == "range":
            g = obj["sheet"]["grid"]
            if m == "Clear":
                g.clear(obj["y0"], obj["y1"], obj["x0"], obj["x1"])
                return None
            if m in ("Insert", "Delete"):
                for _ in range(obj["y1"] - obj["y0"] + 1):
                    g.shift_rows(obj["y0"], m == "Insert", obj["x0"], obj["x1"])
                obj["sheet"]["book"]["saved"] = False
                return None
        raise ValueError("unknown member %s.%s" % (t, m))


# ---- the server --------------------------------------------------------------------------------------

class Conn:
    def __init__(self, sock, service):
        self.sock, self.service = sock, service
        self.topic = None
        self.inbuf = b""
        self.out = b""
        self.advises = set()


class Server:
    def __init__(self, generic, log_path):
        self.sel = selectors.DefaultSelector()
        self.services = ["Excel", "Excel.Application", generic]
        self.generic = generic
        self.listeners = {}
        self.conns = []
        self.ack_delay = 0
        self.refuse = False
        self.rows = 1048576
        self.replies = {}
        self.grids = {}
        self.log = []
        self.log_path = log_path
        self.pending = []  # (due, conn, frame)
        self.restart_due = None
        self.excel = Excel(self)
        self.stdin_buf = b""
        self.running = True

    def record(self, **kw):
        self.log.append(kw)
        if self.log_path:
            with open(self.log_path, "a") as f:
                f.write(json.dumps(kw) + "\n")

    def listen(self):
        for name in self.services:
            path = service_path(name)
            try:
                os.unlink(path)
            except FileNotFoundError:
                pass
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            s.bind(path)
            s.listen(64)
            s.setblocking(False)
            self.listeners[s] = (name, path)
            self.sel.register(s, selectors.EVENT_READ, ("listen", s))

    def unlisten(self):
        for s, (name, path) in list(self.listeners.items()):
            self.sel.unregister(s)
            s.close()
            try:
                os.unlink(path)
            except FileNotFoundError:
                pass
        self.listeners = {}

    def drop_all(self):
        for c in list(self.conns):
            self.close(c)

    def close(self, c):
        if c in self.conns:
            self.conns.remove(c)
            try:
                self.sel.unregister(c.sock)
            except (KeyError, ValueError):
                pass
            c.sock.close()
            self.record(t="disconnect", service=c.service, topic=c.topic)

    def send(self, c, data):
        if c not in self.conns:
            return
        c.out += data
        self.flush(c)

    def flush(self, c):
        try:
            while c.out:
                n = c.sock.send(c.out)
                c.out = c.out[n:]
        except BlockingIOError:
            pass
        except OSError:
            self.close(c)
            return
        if c in self.conns:
            ev = selectors.EVENT_READ | (selectors.EVENT_WRITE if c.out else 0)
            self.sel.modify(c.sock, ev, ("conn", c))

    def ack(self, c, tx, status=DDE_FACK):
        f = frame(F_ACK, struct.pack("<II", tx, status))
        if self.ack_delay < 0:
            return
        if self.ack_delay > 0:
            self.pending.append((time.monotonic() + self.ack_delay / 1000.0, c, f))
        else:
            self.send(c, f)

    def grid_of(self, c):
        if c.service == "Excel":
            s = self.excel.topic_sheet(c.topic)
            return s["grid"] if s else None
        return self.grids.setdefault(c.topic.lower(), Grid())

    def accept(self, s):
        name, _ = self.listeners[s]
        try:
            sock, _ = s.accept()
        except BlockingIOError:
            return
        cred = sock.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, struct.calcsize("3i"))
        if struct.unpack("3i", cred)[1] != os.geteuid():
            sock.close()
            return
        sock.setblocking(False)
        c = Conn(sock, name)
        self.conns.append(c)
        self.sel.register(sock, selectors.EVENT_READ, ("conn", c))

    def read(self, c):
        try:
            data = c.sock.recv(1 << 20)
        except BlockingIOError:
            return
        except OSError:
            data = b""
        if not data:
            self.close(c)
            return
        c.inbuf += data
        while len(c.inbuf) >= 4 and c in self.conns:
            n = struct.unpack_from("<I", c.inbuf)[0]
            if len(c.inbuf) < 4 + n:
                break
            body = c.inbuf[4:4 + n]
            c.inbuf = c.inbuf[4 + n:]
            self.handle(c, Reader(body))

    def handle(self, c, r):
        t = r.u8()
        if t == F_TERMINATE:
            self.close(c)
            return
        if t == F_INITIATE:
            service, topic = r.str(), r.str()
            ok = not self.refuse and (not service or service.lower() == c.service.lower())
            if ok and c.service == "Excel":
                if not topic and self.excel.books:
                    b = self.excel.books[0]
                    topic = "[%s]%s" % (b["name"], b["sheets"][0]["name"])
                ok = self.excel.topic_sheet(topic) is not None
            elif ok and c.service == "Excel.Application":
                topic = topic or "Automation"
                ok = topic.lower() == "automation"
            elif ok and not topic:
                topic = "Sheet1"
            self.record(t="connect", service=c.service, topic=topic, ok=ok)
            self.send(c, frame(F_INITIATE_ACK, bytes([1 if ok else 0]) + w_str(c.service) + w_str(topic)))
            if ok:
                c.topic = topic
            else:
                self.close(c)
            return
        if c.topic is None:
            self.close(c)
            return
        if t == F_EXECUTE:
            tx, fmt, data = r.u32(), r.str(), r.bytes()
            cmd = data.rstrip(b"\0").decode("cp1251")
            self.record(t="execute", topic=c.topic, cmd=cmd)
            g = self.grid_of(c)
            m = re.match(r"^(InsertRow|DeleteRow)\((\d+)\)$", cmd)
            if g is not None and m:
                g.shift_rows(int(m.group(2)), m.group(1) == "InsertRow")
            elif g is not None and cmd == "DeleteAll":
                g.clear()
            else:
                self.ack(c, tx, 0)
                return
            self.ack(c, tx)
        elif t == F_POKE:
            tx, item, fmt, data = r.u32(), r.str(), r.str(), r.bytes()
            self.poke(c, tx, item, fmt, data)
        elif t == F_REQUEST:
            tx, item, fmt = r.u32(), r.str(), r.str()
            self.request(c, tx, item, fmt)
        elif t == F_ADVSTART:
            tx, item, fmt, flags = r.u32(), r.str(), r.str(), r.u32()
            c.advises.add(item.upper())
            self.record(t="advstart", topic=c.topic, item=item)
            self.send(c, frame(F_ACK, struct.pack("<II", tx, DDE_FACK)))
        elif t == F_ADVSTOP:
            tx, item, fmt = r.u32(), r.str(), r.str()
            c.advises.discard(item.upper())
            self.record(t="advstop", topic=c.topic, item=item)
            self.send(c, frame(F_ACK, struct.pack("<II", tx, DDE_FACK)))

    def cell_text(self, g, item):
        m = ITEM.match(item)
        if not m or g is None:
            return None
        v = g.cells.get((int(m.group(1)), int(m.group(2))))
        if v is None:
            return ""
        if isinstance(v, bool):
            return "TRUE" if v else "FALSE"
        if isinstance(v, float):
            return repr(v)
        return v

    def poke(self, c, tx, item, fmt, data):
        g = self.grid_of(c)
        m = ITEM.match(item)
        rec = {"t": "poke", "topic": c.topic, "item": item, "fmt": fmt, "bytes": len(data)}
        if g is None or not m:
            self.record(**rec, ok=False)
            self.ack(c, tx, 0)
            return
        y0, x0 = int(m.group(1)), int(m.group(2))
        y1 = int(m.group(3) or y0)
        x1 = int(m.group(4) or x0)
        try:
            if fmt == "XlTable":
                rows, cols, cells = decode_xltable(data)
                if rows != y1 - y0 + 1 or cols != x1 - x0 + 1 or len(cells) != rows * cols:
                    raise ValueError("table %dx%d with %d cells for %s" % (rows, cols, len(cells), item))
                for i, v in enumerate(cells):
                    g.put(y0 + i // cols, x0 + i % cols, v)
                rec.update(rows=rows, cols=cols)
            elif fmt == "#1":
                text = data.split(b"\0")[0].decode("cp1251")
                for dy, line in enumerate(text.split("\r\n") if text else [""]):
                    for dx, v in enumerate(line.split("\t")):
                        g.put(y0 + dy, x0 + dx, v)
                rec.update(text=text)
            else:
                raise ValueError("format %s" % fmt)
        except (ValueError, struct.error, UnicodeDecodeError) as e:
            rec.update(ok=False, error=str(e))
            self.record(**rec)
            self.ack(c, tx, 0)
            return
        if c.service == "Excel":
            s = self.excel.topic_sheet(c.topic)
            s["book"]["saved"] = False
        self.record(**rec)
        self.ack(c, tx)
        for other in self.conns:
            if other.topic == c.topic and other.service == c.service:
                for adv in other.advises:
                    text = self.cell_text(g, adv)
                    if text is not None:
                        self.send(other, frame(F_ADVDATA, w_str(adv) + w_str("#1") +
                                               w_bytes(text.encode("cp1251", "replace") + b"\0")))

    def request(self, c, tx, item, fmt):
        self.record(t="request", topic=c.topic, item=item, service=c.service)
        if c.service == "Excel.Application":
            try:
                call = json.loads(item)
                v = self.excel.call(call["o"], call["m"], call.get("k", "get"), call.get("a", []))
                reply = {"obj": v["obj"]} if isinstance(v, dict) else {"v": v}
                self.record(t="auto", m=call["m"], k=call.get("k", "get"), a=call.get("a", []))
            except Exception as e:  # the automation error goes back to the caller
                reply = {"err": str(e)}
            data = json.dumps(reply).encode("ascii") + b"\0"
        elif item in self.replies:
            data = self.replies[item].encode("cp1251") + b"\0"
        else:
            text = self.cell_text(self.grid_of(c), item)
            if text is None:
                self.send(c, frame(F_DATA, struct.pack("<II", tx, 0) + w_str(fmt) + w_bytes(b"")))
                return
            data = text.encode("cp1251", "replace") + b"\0"
        self.send(c, frame(F_DATA, struct.pack("<II", tx, DDE_FACK) + w_str(fmt) + w_bytes(data)))

    def command(self, line):
        cmd = json.loads(line)
        name = cmd.get("cmd")
        out = {"ok": True}
        if name == "ackdelay":
            self.ack_delay = cmd["ms"]
        elif name == "refuse":
            self.refuse = cmd["on"]
        elif name == "drop":
            self.drop_all()
        elif name == "restart":
            self.drop_all()
            self.unlisten()
            self.restart_due = time.monotonic() + cmd.get("ms", 0) / 1000.0
            return None  # answered once listening again
        elif name == "rows":
            self.rows = cmd["n"]
        elif name == "reply":
            self.replies[cmd["item"]] = cmd["text"]
        elif name == "grid":
            topic = cmd["topic"]
            s = self.excel.topic_sheet(topic)
            g = s["grid"] if s else self.grids.get(topic.lower(), Grid())
            out["grid"] = g.dump()
        elif name == "log":
            out["log"] = self.log
        elif name == "clearlog":
            self.log = []
        elif name == "books":
            out["books"] = [{"name": b["name"], "path": b["path"], "saved": b["saved"],
                             "sheets": [s["name"] for s in b["sheets"]]} for b in self.excel.books]
            out["calculation"] = self.excel.calculation
        elif name == "addbook":
            self.excel.add_book(cmd["name"], cmd.get("path", ""), cmd.get("sheets", ["Sheet1"]))
        elif name == "quit":
            self.running = False
        else:
            out = {"ok": False, "error": "unknown command"}
        return out

    def reply(self, obj):
        sys.stdout.write(json.dumps(obj) + "\n")
        sys.stdout.flush()

    def run(self):
        self.listen()
        os.set_blocking(sys.stdin.fileno(), False)
        self.sel.register(sys.stdin.fileno(), selectors.EVENT_READ, ("stdin", None))
        self.reply({"ready": True, "folder": socket_folder()})
        while self.running:
            now = time.monotonic()
            due = [p[0] for p in self.pending] + ([self.restart_due] if self.restart_due else [])
            timeout = max(0.0, min(due) - now) if due else 1.0
            for key, ev in self.sel.select(timeout):
                kind, obj = key.data
                if kind == "listen":
                    if obj in self.listeners:
                        self.accept(obj)
                elif kind == "conn":
                    if obj in self.conns and ev & selectors.EVENT_WRITE:
                        self.flush(obj)
                    if obj in self.conns and ev & selectors.EVENT_READ:
                        self.read(obj)
                else:
                    try:
                        chunk = os.read(sys.stdin.fileno(), 65536)
                    except BlockingIOError:
                        chunk = None
                    if chunk == b"":
                        self.running = False
                    elif chunk:
                        self.stdin_buf += chunk
                        while b"\n" in self.stdin_buf:
                            line, self.stdin_buf = self.stdin_buf.split(b"\n", 1)
                            if line.strip():
                                out = self.command(line)
                                if out is not None:
                                    self.reply(out)
            now = time.monotonic()
            for p in [p for p in self.pending if p[0] <= now]:
                self.pending.remove(p)
                self.send(p[1], p[2])
            if self.restart_due and self.restart_due <= now:
                self.restart_due = None
                self.listen()
                self.reply({"ok": True, "restarted": True})
        self.drop_all()
        self.unlisten()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--generic", default="QBSink")
    ap.add_argument("--log", default="")
    a = ap.parse_args()
    Server(a.generic, a.log).run()


if __name__ == "__main__":
    main()
