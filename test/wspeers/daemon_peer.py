#!/usr/bin/env python3
"""A stand-in for the provisioner daemon endpoint on aiohttp.

  /api/v2/organizations/{org}/provisionerdaemons/serve
      logs "dial path=<path> query=<raw query> key=<key header> psk=<psk header>
      cookie=<session cookie> version=<build version header>" ("-" for none);
      with the provisioner key "bad" answers 401 with an API error body,
      with "redirect" answers 307 to /elsewhere; otherwise upgrades, reads
      until the client closes and logs "closed code=<code>"
  /elsewhere  logs "elsewhere" with the same fields (it must never be reached)

Prints "PORT <n>" first.
"""
import asyncio
import sys

from aiohttp import web, WSMsgType


def log(*parts):
    print(*parts, flush=True)


def fields(request):
    h = request.headers
    return "path={} query={} key={} psk={} cookie={} version={}".format(
        request.path,
        request.raw_path.partition("?")[2],
        h.get("Vorla-Provisioner-Daemon-Key", "-"),
        h.get("Vorla-Provisioner-Daemon-Psk", "-"),
        request.cookies.get("vorla_session_token", "-"),
        h.get("X-Vorla-Build-Version", "-"),
    )


async def serve(request):
    log("dial", fields(request))
    key = request.headers.get("Vorla-Provisioner-Daemon-Key", "")
    if key == "bad":
        return web.json_response({"message": "Unauthorized.", "detail": "bad provisioner key"}, status=401)
    if key == "redirect":
        raise web.HTTPTemporaryRedirect("/elsewhere")
    ws = web.WebSocketResponse()
    await ws.prepare(request)
    async for msg in ws:
        if msg.type == WSMsgType.BINARY:
            log("binary", len(msg.data))
    log(f"closed code={ws.close_code}")
    return ws


async def elsewhere(request):
    log("elsewhere", fields(request))
    return web.Response(status=404)


async def main():
    app = web.Application()
    app.router.add_get("/api/v2/organizations/{org}/provisionerdaemons/serve", serve)
    app.router.add_get("/elsewhere", elsewhere)
    runner = web.AppRunner(app)
    await runner.setup()
    site = web.TCPSite(runner, "127.0.0.1", 0)
    await site.start()
    log(f"PORT {site._server.sockets[0].getsockname()[1]}")
    await asyncio.Future()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
