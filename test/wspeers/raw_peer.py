#!/usr/bin/env python3
"""A scripted WebSocket server on raw sockets, for protocol violations.

The request path picks the scenario that runs after the handshake; query
parameters change the handshake answer (accept=bad, connection=..,
upgrade=.., proto=.., ext=.., status=..; close=1 ends the connection right
after the answer, early=1 sends a frame right behind it). "--tls CERT KEY"
serves TLS. Every frame received from the
client is printed as one line:

  frame fin=1 rsv=000 op=8 masked=1 len=2 payload=03e8 head=8882

Prints "PORT <n>" first.
"""
import asyncio
import base64
import hashlib
import sys
from urllib.parse import urlsplit, parse_qs

GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


def log(*parts):
    print(*parts, flush=True)


def frame(op, payload=b"", fin=True, rsv1=False, length=None):
    b0 = (0x80 if fin else 0) | (0x40 if rsv1 else 0) | op
    n = len(payload) if length is None else length
    if n < 126:
        head = bytes([b0, n])
    elif n < 65536:
        head = bytes([b0, 126]) + n.to_bytes(2, "big")
    else:
        head = bytes([b0, 127]) + n.to_bytes(8, "big")
    return head + payload


async def read_frame(reader):
    h = await reader.readexactly(2)
    fin, rsv, op = h[0] >> 7, (h[0] >> 4) & 7, h[0] & 15
    masked, n = h[1] >> 7, h[1] & 127
    ext = b""
    if n == 126:
        ext = await reader.readexactly(2)
        n = int.from_bytes(ext, "big")
    elif n == 127:
        ext = await reader.readexactly(8)
        n = int.from_bytes(ext, "big")
    key = await reader.readexactly(4) if masked else b""
    data = await reader.readexactly(n)
    if masked:
        data = bytes(b ^ key[i % 4] for i, b in enumerate(data))
    log(f"frame fin={fin} rsv={rsv >> 2 & 1}{rsv >> 1 & 1}{rsv & 1} op={op} masked={masked} "
        f"len={n} payload={data[:64].hex()} head={h.hex()}")
    return fin, op, data


async def read_until_close(reader, limit=100):
    for _ in range(limit):
        fin, op, data = await read_frame(reader)
        if op == 8:
            return data
    return None


async def scenario(name, reader, writer, q):
    w = writer.write
    if name == "/rsv1":
        w(frame(1, b"hi", rsv1=True))
    elif name == "/ping-frag":
        w(frame(1, b"hel", fin=False) + frame(9, b"abc") + frame(0, b"lo"))
    elif name == "/ctrl126":
        w(frame(9, b"x" * 126))
    elif name == "/ping-nofin":
        w(frame(9, b"p", fin=False))
    elif name == "/close1":
        w(frame(8, b"\x03"))
    elif name == "/close-bye":
        w(frame(8, (1000).to_bytes(2, "big") + b"bye"))
    elif name == "/new-data":
        w(frame(1, b"ab", fin=False) + frame(1, b"cd"))
    elif name == "/cont-first":
        w(frame(0, b"zz"))
    elif name == "/unknown-op":
        w(frame(3, b""))
    elif name == "/text":
        w(frame(1, b"0123456789"))
    elif name == "/binary-split":
        w(frame(2, b"0123456789") + frame(2, b"") + frame(2, b"abc"))
    elif name == "/close-1001":
        w(frame(2, b"xy") + frame(8, (1001).to_bytes(2, "big")))
    elif name == "/noread":
        await asyncio.sleep(30)
        return
    elif name == "/noread-deflate":
        await asyncio.sleep(30)
        return
    elif name == "/half-frame":
        # Announces 100000 bytes, sends 10 and stalls.
        w(frame(2, b"0123456789", length=100000))
        await writer.drain()
        await read_until_close(reader)
        log("got close")
        while await reader.read(4096):
            pass
        log("eof")
        return
    await writer.drain()
    # After the script: answer the client's close as the scenario asks.
    while True:
        try:
            fin, op, data = await read_frame(reader)
        except (asyncio.IncompleteReadError, ConnectionError):
            log("eof")
            return
        if op == 9:
            w(frame(10, data))
        if op == 8:
            if name == "/silent":
                continue
            if name == "/mismatch":
                w(frame(8, (1001).to_bytes(2, "big") + b"other"))
            else:
                w(frame(8, data))
            await writer.drain()


async def handle(reader, writer):
    try:
        head = await reader.readuntil(b"\r\n\r\n")
    except Exception:
        writer.close()
        return
    lines = head.decode("latin-1").split("\r\n")
    target = lines[0].split(" ")[1]
    headers = {}
    for l in lines[1:]:
        if ":" in l:
            k, v = l.split(":", 1)
            headers[k.strip().lower()] = v.strip()
    u = urlsplit(target)
    q = {k: v[0] for k, v in parse_qs(u.query, keep_blank_values=True).items()}
    log(f"request {target} ext={headers.get('sec-websocket-extensions', '')!r} "
        f"proto={headers.get('sec-websocket-protocol', '')!r} host={headers.get('host', '')!r}")
    key = headers.get("sec-websocket-key", "")
    accept = base64.b64encode(hashlib.sha1((key + GUID).encode()).digest()).decode()
    if q.get("accept") == "bad":
        accept = accept.lower()
    status = q.get("status", "101 Switching Protocols")
    resp = f"HTTP/1.1 {status}\r\n"
    resp += f"Upgrade: {q.get('upgrade', 'websocket')}\r\n"
    resp += f"Connection: {q.get('connection', 'Upgrade')}\r\n"
    resp += f"Sec-WebSocket-Accept: {accept}\r\n"
    if "proto" in q:
        resp += f"Sec-WebSocket-Protocol: {q['proto']}\r\n"
    if "ext" in q:
        resp += f"Sec-WebSocket-Extensions: {q['ext']}\r\n"
    resp += "\r\n"
    writer.write(resp.encode())
    # A frame right behind the head: the client must keep these bytes.
    if q.get("early") == "1":
        writer.write(frame(1, b"early"))
    await writer.drain()
    if q.get("close") == "1":
        writer.close()
        return
    try:
        await scenario(u.path, reader, writer, q)
    except (asyncio.IncompleteReadError, ConnectionError):
        log("eof")
    finally:
        writer.close()


async def main():
    ssl_ctx = None
    if len(sys.argv) > 2 and sys.argv[1] == "--tls":
        import ssl
        ssl_ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ssl_ctx.load_cert_chain(sys.argv[2], sys.argv[3])
        ssl_ctx.set_alpn_protocols(["http/1.1"])
    server = await asyncio.start_server(handle, "127.0.0.1", 0, ssl=ssl_ctx)
    log(f"PORT {server.sockets[0].getsockname()[1]}")
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
