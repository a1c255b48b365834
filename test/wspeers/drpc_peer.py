#!/usr/bin/env python3
"""A scripted DRPC server on 127.0.0.1, written from the framing rules.

Frames: header byte (bit 0 done, bits 1-6 kind, bit 7 control), then the
stream ID, the message ID and the data length as unsigned varints, then
the data. Kinds: 1 invoke, 2 message, 3 error, 4 cancel, 5 close,
6 close-send, 7 invoke metadata.

The rpc name picks what the server does:
  /test.Echo/Unary       answers the one message with itself
  /test.Echo/Fail        answers with an error packet, code 7, text "boom"
  /test.Echo/Stream      answers each message with itself; close-send with close-send
  /test.Echo/Big         answers with a message of 200000 bytes (several frames)
  /test.Echo/Hang        never answers
  /test.Echo/BadOrder    sends a frame whose IDs go backwards
  /test.Echo/KindChange  sends a packet whose frames change kind
  /test.Echo/Overflow    sends a packet of more than 4 MiB
  /test.Echo/LongVarint  sends a frame whose stream ID varint is too long

Prints "PORT <n>" first, then "pkt <stream> <message> <kind> <len> <done>"
for every frame received, and "eof" when a connection ends.
"""
import socket
import threading

INVOKE, MESSAGE, ERROR, CANCEL, CLOSE, CLOSESEND, METADATA = 1, 2, 3, 4, 5, 6, 7


def log(*parts):
    print(*parts, flush=True)


def varint(v):
    out = bytearray()
    while v >= 0x80:
        out.append((v & 0x7F) | 0x80)
        v >>= 7
    out.append(v)
    return bytes(out)


def frame(sid, mid, kind, data=b"", done=True, control=False):
    h = (1 if done else 0) | (kind << 1) | (0x80 if control else 0)
    return bytes([h]) + varint(sid) + varint(mid) + varint(len(data)) + data


def packet(sid, mid, kind, data=b""):
    out = bytearray()
    while True:
        part, data = data[:65536], data[65536:]
        out += frame(sid, mid, kind, part, done=not data)
        if not data:
            return bytes(out)


def string_value(b):
    return b"\x0a" + varint(len(b)) + b if b else b""


class Reader:
    def __init__(self, sock):
        self.sock = sock
        self.buf = b""

    def need(self, n):
        while len(self.buf) < n:
            got = self.sock.recv(65536)
            if not got:
                raise EOFError
            self.buf += got
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def varint(self):
        v, shift = 0, 0
        while True:
            b = self.need(1)[0]
            v |= (b & 0x7F) << shift
            shift += 7
            if b < 0x80:
                return v

    def frame(self):
        h = self.need(1)[0]
        sid, mid, n = self.varint(), self.varint(), self.varint()
        return sid, mid, (h >> 1) & 0x3F, h & 1, self.need(n)


def serve(sock):
    r = Reader(sock)
    rpc = {}
    out_mid = {}
    partial = {}

    def send(sid, kind, data=b""):
        out_mid[sid] = out_mid.get(sid, 0) + 1
        sock.sendall(packet(sid, out_mid[sid], kind, data))

    try:
        while True:
            sid, mid, kind, done, data = r.frame()
            log("pkt", sid, mid, kind, len(data), done)
            key = (sid, mid)
            partial[key] = partial.get(key, b"") + data
            if not done:
                continue
            data = partial.pop(key)
            if kind == INVOKE:
                rpc[sid] = data.decode()
                name = rpc[sid]
                if name == "/test.Echo/BadOrder":
                    send(sid, MESSAGE, string_value(b"one"))
                    sock.sendall(frame(sid, 0, MESSAGE, string_value(b"back")))
                elif name == "/test.Echo/KindChange":
                    sock.sendall(frame(sid, 1, MESSAGE, b"\x0a", done=False) + frame(sid, 1, ERROR, b"x"))
                elif name == "/test.Echo/Overflow":
                    chunk = b"y" * 65536
                    sock.sendall(b"".join(frame(sid, 1, MESSAGE, chunk, done=False) for _ in range(65)))
                elif name == "/test.Echo/LongVarint":
                    sock.sendall(bytes([(MESSAGE << 1) | 1]) + b"\xff" * 10 + b"\x01" + b"\x01\x00")
                continue
            name = rpc.get(sid, "")
            if kind == MESSAGE:
                if name in ("/test.Echo/Unary", "/test.Echo/Stream"):
                    send(sid, MESSAGE, data)
                elif name == "/test.Echo/Fail":
                    send(sid, ERROR, (7).to_bytes(8, "big") + b"boom")
                elif name == "/test.Echo/Big":
                    send(sid, MESSAGE, string_value(b"z" * 200000))
            elif kind == CLOSESEND:
                if name in ("/test.Echo/Unary", "/test.Echo/Stream", "/test.Echo/Big"):
                    send(sid, CLOSESEND)
    except (EOFError, ConnectionError, OSError):
        pass
    log("eof")
    sock.close()


def main():
    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", 0))
    srv.listen(16)
    log("PORT", srv.getsockname()[1])
    while True:
        c, _ = srv.accept()
        threading.Thread(target=serve, args=(c,), daemon=True).start()


if __name__ == "__main__":
    main()
