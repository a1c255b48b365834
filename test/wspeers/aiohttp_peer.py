#!/usr/bin/env python3
"""An aiohttp server for handshakes: refusals, redirects, headers and cookies.

  /refuse?status=N&len=L   answers N with an HTML body of L bytes
  /redirect?to=URL         answers 302 to URL
  /loop                    answers 302 to itself
  /headers                 upgrades, sends the request's headers as JSON, echoes
  /echo?compress=1         upgrades and echoes (permessage-deflate when asked)

Prints "PORT <n>" first.
"""
import json

from aiohttp import web, WSMsgType

from peerlib import log, run, serve_forever


async def refuse(request):
    status = int(request.query.get("status", "200"))
    n = int(request.query.get("len", "0"))
    body = ("<html>" + "x" * n)[:n]
    return web.Response(status=status, text=body, content_type="text/html")


async def redirect(request):
    raise web.HTTPFound(request.query["to"])


async def loop(request):
    raise web.HTTPFound("/loop")


async def echo(ws):
    async for msg in ws:
        if msg.type == WSMsgType.TEXT:
            await ws.send_str(msg.data)
        elif msg.type == WSMsgType.BINARY:
            await ws.send_bytes(msg.data)


async def headers(request):
    ws = web.WebSocketResponse(max_msg_size=0)
    await ws.prepare(request)
    await ws.send_str(json.dumps({k: v for k, v in request.headers.items()}))
    await echo(ws)
    log(f"closed /headers code={ws.close_code}")
    return ws


async def echo_handler(request):
    ws = web.WebSocketResponse(max_msg_size=0, compress=request.query.get("compress") == "1")
    await ws.prepare(request)
    await echo(ws)
    log(f"closed /echo code={ws.close_code}")
    return ws


async def main():
    app = web.Application()
    app.router.add_get("/refuse", refuse)
    app.router.add_get("/redirect", redirect)
    app.router.add_get("/loop", loop)
    app.router.add_get("/headers", headers)
    app.router.add_get("/echo", echo_handler)
    await serve_forever(app)


if __name__ == "__main__":
    run(main)
