#!/usr/bin/python3
"""A stand-in of the Vorla API for tests, on 127.0.0.1 and a free port.

Every request (but those under /__standin/) is recorded and can be fetched
with GET /__standin/requests; POST /__standin/reset forgets requests and
scripts and restores the initial store. POST /__standin/script takes an
answer to give instead of the API's own:

    {"method": "GET", "path": "/api/v2/x", "status": 200,
     "headers": {"Content-Type": "application/json"},
     "body": "text" | "body_b64": "raw bytes in base64" | "json": value |
     "chunks": ["a", "b"],
     "delay_ms": 0, "hang": false, "times": 0}

"chunks" are written one by one (flushed); "hang" keeps the answer open
after them until the client goes away; "times" > 0 limits how often the
script answers (0: until reset). Two faults take no answer fields:
"reset": true closes the connection (with a TCP reset) without answering
and without doing the request's work; "lost": true does the work as the API
would, then closes the connection the same way instead of answering. The path matches the raw path without the
query; a script path ending in "*" matches by prefix.

The store can be changed behind the client's back: POST
/__standin/store/<collection>/<id> with {"set": {...}} merges fields into a
stored object, with {"delete": true} removes it. Collections: "users",
"organizations", and the families' "groups", "workspace_proxies",
"provisioner_keys"; GET /__standin/store shows them all.

Usage: server.py [--port-file FILE]  (the port is also printed on stdout)
"""

import argparse
import asyncio
import base64
import json
import logging
import os
import socket
import struct
import sys

from aiohttp import web

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import store as store_mod  # noqa: E402
from families import FAMILIES  # noqa: E402

STATE = "standin_state"


def _record(request, body):
    peer = request.transport.get_extra_info("peername") if request.transport else None
    try:
        text = body.decode("utf-8")
    except UnicodeDecodeError:
        text = body.decode("latin-1")
    return {
        "method": request.method,
        "raw_path": request.raw_path,
        "path": request.raw_path.split("?", 1)[0],
        "query": request.query_string,
        "headers": [[k, v] for k, v in request.raw_headers_decoded()],
        "body": text,
        "body_b64": base64.b64encode(body).decode("ascii"),
        "peer": "%s:%d" % (peer[0], peer[1]) if peer else "",
        "version": "%d.%d" % (request.version.major, request.version.minor),
    }


def _raw_headers(request):
    return [(k.decode("latin-1"), v.decode("latin-1")) for k, v in request.raw_headers]


web.Request.raw_headers_decoded = _raw_headers


def _match(script, request):
    if script["method"] and script["method"].upper() != request.method:
        return False
    want = script["path"]
    path = request.raw_path.split("?", 1)[0]
    if want.endswith("*"):
        return path.startswith(want[:-1])
    return path == want


async def _scripted(request, script):
    if script.get("delay_ms"):
        await asyncio.sleep(script["delay_ms"] / 1000.0)
    status = int(script.get("status", 200))
    headers = dict(script.get("headers") or {})
    if "chunks" in script or script.get("hang"):
        resp = web.StreamResponse(status=status, headers=headers)
        if "content_length" in script:
            resp.content_length = int(script["content_length"])
        await resp.prepare(request)
        for chunk in script.get("chunks", []):
            await resp.write(chunk.encode("utf-8"))
            await asyncio.sleep(0.01)
        sent = sum(len(c.encode("utf-8")) for c in script.get("chunks", []))
        if "content_length" in script and sent < int(script["content_length"]):
            # A body cut short: drop the connection mid-answer.
            request.transport.close()
            return resp
        if script.get("hang"):
            # Held open until the client goes away (or a minute passes).
            await asyncio.sleep(60)
        await resp.write_eof()
        return resp
    if "json" in script:
        body = (json.dumps(script["json"]) + "\n").encode("utf-8")
        headers.setdefault("Content-Type", "application/json")
    elif "body_b64" in script:
        body = base64.b64decode(script["body_b64"])
    else:
        body = script.get("body", "").encode("utf-8")
    resp = web.Response(status=status, body=body, headers=headers)
    if "Content-Type" not in headers:
        resp.content_type = "text/plain" if body else "application/octet-stream"
        if not body:
            del resp.headers["Content-Type"]
    return resp


def _drop_connection(request):
    """Closes the request's connection with a TCP reset, answering nothing."""
    transport = request.transport
    if transport is None:
        return
    sock = transport.get_extra_info("socket")
    if sock is not None:
        try:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        except OSError:
            pass
    transport.abort()


@web.middleware
async def recorder(request, handler):
    state = request.app[STATE]
    if request.path.startswith("/__standin/"):
        return await handler(request)
    try:
        body = await request.read()
    except Exception as e:  # an upload cut short by the client
        rec = _record(request, b"")
        rec["body_error"] = "%s: %s" % (type(e).__name__, e)
        state["requests"].append(rec)
        raise
    state["requests"].append(_record(request, body))
    request["body"] = body
    for script in reversed(state["scripts"]):
        if _match(script, request):
            if script.get("times"):
                script["times"] -= 1
                if script["times"] == 0:
                    state["scripts"].remove(script)
            if script.get("reset"):
                _drop_connection(request)
                return web.Response(status=599)
            if script.get("lost"):
                resp = await handler(request)
                _drop_connection(request)
                return resp
            return await _scripted(request, script)
    return await handler(request)


async def get_requests(request):
    return web.json_response(request.app[STATE]["requests"])


async def post_reset(request):
    state = request.app[STATE]
    state["requests"].clear()
    state["scripts"].clear()
    state["store"].reset()
    return web.json_response({})


async def post_script(request):
    script = await request.json()
    script.setdefault("method", "")
    request.app[STATE]["scripts"].append(script)
    return web.json_response({})


FAMILY_COLLECTIONS = ("groups", "workspace_proxies", "provisioner_keys")


def _collection(store, name):
    """A collection of stored objects by ID, or None."""
    if name in ("users", "organizations"):
        return getattr(store, name)
    if name not in FAMILY_COLLECTIONS:
        return None
    entry = store.__dict__.get("_family_states", {}).get(name)
    if entry is None or entry[0] is not store.users:
        return {}
    return entry[1]


async def get_store(request):
    store = request.app[STATE]["store"]
    snap = store.snapshot()
    for name in FAMILY_COLLECTIONS:
        snap[name] = json.loads(json.dumps(_collection(store, name), default=str))
    return web.json_response(snap)


async def post_store_object(request):
    store = request.app[STATE]["store"]
    coll = _collection(store, request.match_info["collection"])
    if coll is None:
        return web.json_response({"message": "no such collection"}, status=404)
    oid = request.match_info["id"]
    if oid not in coll:
        return web.json_response({"message": "no such object"}, status=404)
    change = await request.json()
    if change.get("delete"):
        del coll[oid]
    else:
        coll[oid].update(change.get("set") or {})
    return web.json_response({})


def make_app():
    app = web.Application(middlewares=[recorder], client_max_size=64 * 1024 * 1024)
    app[STATE] = {"requests": [], "scripts": [], "store": store_mod.Store()}
    app.router.add_get("/__standin/requests", get_requests)
    app.router.add_post("/__standin/reset", post_reset)
    app.router.add_post("/__standin/script", post_script)
    app.router.add_get("/__standin/store", get_store)
    app.router.add_post("/__standin/store/{collection}/{id}", post_store_object)
    for family in FAMILIES:
        family.register(app, lambda req: req.app[STATE]["store"])
    return app


async def main():
    # Clients that go away mid-request are part of the tests, not news.
    logging.getLogger("aiohttp.server").setLevel(logging.CRITICAL)
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", default="")
    args = parser.parse_args()
    runner = web.AppRunner(make_app(), access_log=None, handle_signals=True)
    await runner.setup()
    site = web.TCPSite(runner, "127.0.0.1", 0)
    await site.start()
    port = site._server.sockets[0].getsockname()[1]
    if args.port_file:
        tmp = args.port_file + ".tmp"
        with open(tmp, "w") as f:
            f.write("%d\n" % port)
        os.rename(tmp, args.port_file)
    print("PORT %d" % port, flush=True)
    # Ends with the parent: stdin closes when the test process goes away.
    loop = asyncio.get_running_loop()
    stop = loop.create_future()

    def _stdin_closed():
        if not stop.done():
            stop.set_result(None)

    try:
        loop.add_reader(sys.stdin.fileno(), lambda: (sys.stdin.read(1) or _stdin_closed()))
    except (OSError, ValueError, PermissionError):
        pass
    await stop
    await runner.cleanup()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass
