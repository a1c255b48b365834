#!/usr/bin/env python3
"""A JSON message stream server on python3-websockets.

  /lines?count=K           sends K documents {"id": i, "output": "line i"}, then closes with 1000
  /big?size=N              sends one document whose "output" holds N bytes, then closes with 1000
  /binary                  sends one document, then a binary message, then waits
  /notjson                 sends one document, then the text "not json", then waits
  /null                    sends the text "null", then closes with 1000
  /flood                   sends documents until the client closes

Logs "closed <path> code=<c>" when a connection ends. Prints "PORT <n>" first.
"""
import asyncio
import json
import sys
from urllib.parse import urlsplit, parse_qs

import websockets


def log(*parts):
    print(*parts, flush=True)


def doc(i, output=None):
    return json.dumps({"id": i, "output": output if output is not None else "line %d" % i})


async def handler(ws, path=None):
    path = path or ws.path
    u = urlsplit(path)
    q = {k: v[0] for k, v in parse_qs(u.query).items()}
    try:
        if u.path == "/lines":
            for i in range(1, int(q.get("count", "3")) + 1):
                await ws.send(doc(i))
            await ws.close(1000)
        elif u.path == "/big":
            await ws.send(doc(1, "x" * int(q.get("size", "40000"))))
            await ws.close(1000)
        elif u.path == "/binary":
            await ws.send(doc(1))
            await ws.send(b"\x01\x02")
            await ws.wait_closed()
        elif u.path == "/notjson":
            await ws.send(doc(1))
            await ws.send("not json")
            await ws.wait_closed()
        elif u.path == "/null":
            await ws.send("null")
            await ws.close(1000)
        elif u.path == "/flood":
            i = 0
            while True:
                i += 1
                await ws.send(doc(i))
                await asyncio.sleep(0.001)
    except websockets.ConnectionClosed:
        pass
    finally:
        await ws.wait_closed()
        log(f"closed {u.path} code={ws.close_code}")


async def main():
    async with websockets.serve(handler, "127.0.0.1", 0, max_size=None, ping_interval=None) as server:
        log(f"PORT {server.sockets[0].getsockname()[1]}")
        await asyncio.Future()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
