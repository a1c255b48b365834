#!/usr/bin/env python3
"""An echo and sender server on python3-websockets.

  /echo                    echoes every message with its type
  /send?size=N&type=t|b&count=K   sends K messages of N bytes, then waits
  /noread                  reads nothing

argv[1]: "deflate" to accept permessage-deflate, else no compression.
Logs "closed <path> code=<c> reason=<r>" when a connection ends.
Prints "PORT <n>" first.
"""
import asyncio
import sys
from urllib.parse import urlsplit, parse_qs

import websockets


def log(*parts):
    print(*parts, flush=True)


async def handler(ws, path=None):
    path = path or ws.path
    u = urlsplit(path)
    q = {k: v[0] for k, v in parse_qs(u.query).items()}
    try:
        if u.path == "/echo":
            async for msg in ws:
                await ws.send(msg)
        elif u.path == "/send":
            n, count = int(q.get("size", "0")), int(q.get("count", "1"))
            kind = q.get("type", "b")
            data = bytes((i * 7 + 3) % 256 for i in range(n))
            msg = ("x" * n) if kind == "t" else data
            for _ in range(count):
                await ws.send(msg)
            await ws.wait_closed()
        elif u.path == "/noread":
            await asyncio.sleep(30)
    except websockets.ConnectionClosed:
        pass
    finally:
        log(f"closed {u.path} code={ws.close_code} reason={ws.close_reason}")


async def main():
    compression = "deflate" if len(sys.argv) > 1 and sys.argv[1] == "deflate" else None
    async with websockets.serve(handler, "127.0.0.1", 0, compression=compression, max_size=None,
                                subprotocols=["chat", "superchat"] if len(sys.argv) > 2 else None,
                                ping_interval=None) as server:
        log(f"PORT {server.sockets[0].getsockname()[1]}")
        await asyncio.Future()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
