#!/usr/bin/env python3
"""A stand-in for the provisioner daemon endpoint on aiohttp.

  daemon_peer.py [YAMUX_PEER]

YAMUX_PEER is the Go yamux peer (test/yamuxpeer); when given, it runs in its
"drpc" mode beside this server, and its lines (pings left out) are relayed
with the prefix "yamux: ".

  /api/v2/organizations/{org}/provisionerdaemons/serve
      logs "dial path=<path> query=<raw query> key=<key header> psk=<psk header>
      cookie=<session cookie> version=<build version header> pskname=<the PSK
      header's name as sent>" ("-" for none),
      then acts on the query's name:
        unauthorized  answers 401 with an API error body
        redirect      answers 307 to /elsewhere
        slow-close    upgrades; when the client's close frame arrives, waits
                      300 ms, logs "answered open=<True|False>" (whether the
                      client still held the connection) and answers it
        proxy         upgrades and pipes binary messages to and from a TCP
                      connection to the yamux peer
        (other)       upgrades and reads until the client closes
      and logs "closed code=<close code>" once the WebSocket has ended
  /elsewhere  logs "elsewhere" with the same fields (it must never be reached)

Prints "PORT <n>" first.
"""
import asyncio
import ctypes
import os
import signal
import sys

from aiohttp import web, WSMsgType

from peerlib import log, run, serve_forever


def fields(request):
    h = request.headers
    psk_name = next((k.decode() for k, _ in request.raw_headers if k.lower() == b"vorla-provisioner-daemon-psk"), "-")
    return "path={} query={} key={} psk={} cookie={} version={} pskname={}".format(
        request.path,
        request.raw_path.partition("?")[2],
        h.get("Vorla-Provisioner-Daemon-Key", "-"),
        h.get("Vorla-Provisioner-Daemon-Psk", "-"),
        request.cookies.get("vorla_session_token", "-"),
        h.get("X-Vorla-Build-Version", "-"),
        psk_name,
    )


async def proxy(ws, port):
    reader, writer = await asyncio.open_connection("127.0.0.1", port)

    async def up():
        async for msg in ws:
            if msg.type == WSMsgType.BINARY:
                writer.write(msg.data)
                await writer.drain()
        writer.close()

    async def down():
        while True:
            data = await reader.read(65536)
            if not data:
                break
            await ws.send_bytes(data)
        await ws.close()

    await asyncio.gather(up(), down(), return_exceptions=True)


async def slow_close(ws, request):
    while True:
        msg = await ws.receive()  # not `async for`: it ends before a close is seen
        if msg.type == WSMsgType.CLOSE:
            await asyncio.sleep(0.3)
            transport = request.transport
            log(f"answered open={transport is not None and not transport.is_closing()}")
            await ws.close(code=msg.data)
            return
        if msg.type in (WSMsgType.CLOSED, WSMsgType.ERROR):
            return


async def serve(request):
    log("dial", fields(request))
    name = request.query.get("name", "")
    if name == "unauthorized":
        return web.json_response({"message": "Unauthorized.", "detail": "bad provisioner key"}, status=401)
    if name == "redirect":
        raise web.HTTPTemporaryRedirect("/elsewhere")
    ws = web.WebSocketResponse(autoclose=name != "slow-close", max_msg_size=0)
    await ws.prepare(request)
    if name == "proxy":
        await proxy(ws, BACKEND["port"])
    elif name == "slow-close":
        await slow_close(ws, request)
    else:
        async for _ in ws:
            pass
    log(f"closed code={ws.close_code}")
    return ws


async def elsewhere(request):
    log("elsewhere", fields(request))
    return web.Response(status=404)


BACKEND = {"port": 0}


def die_with_parent():
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


async def start_backend(path):
    proc = await asyncio.create_subprocess_exec(
        path, "drpc", stdout=asyncio.subprocess.PIPE, preexec_fn=die_with_parent)
    line = (await proc.stdout.readline()).decode()
    BACKEND["port"] = int(line.split()[1])

    async def relay():
        while line := await proc.stdout.readline():
            if line != b"ping ok\n":
                log("yamux:", line.decode().rstrip())

    BACKEND["relay"] = asyncio.get_running_loop().create_task(relay())
    return proc


async def main():
    loop = asyncio.get_running_loop()
    backend = await start_backend(sys.argv[1]) if len(sys.argv) > 1 and sys.argv[1] else None

    def stop():
        if backend:
            backend.kill()
        os._exit(0)  # at once: the loop's tasks and the child's transport need no goodbye

    loop.add_signal_handler(signal.SIGTERM, stop)
    app = web.Application()
    app.router.add_get("/api/v2/organizations/{org}/provisionerdaemons/serve", serve)
    app.router.add_get("/elsewhere", elsewhere)
    await serve_forever(app)


if __name__ == "__main__":
    run(main)
