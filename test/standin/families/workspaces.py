"""Workspaces, their event streams, usage reports, agent startup logs (once
or over a WebSocket) and port shares.

The store starts with one workspace (WORKSPACE_ID, owned by the admin) whose
resource has one agent (AGENT_ID) with three startup log lines.

Routes:
  GET  /api/v2/workspaces/{id}                 the workspace
  GET  /api/v2/workspaces/{id}/watch           event stream: the workspace as a data event, then a
                                               ping every "ping_ms" until the client goes away
  POST /api/v2/workspaces/{id}/usage           204; counted
  GET/POST/DELETE /api/v2/workspaces/{id}/port-share
  GET  /api/v2/workspaceagents/{id}/logs       ?after=N, ?follow (a WebSocket of one list per message,
                                               closed normally after the lines)
  GET  /api/v2/workspaceagents/{id}/watch-metadata
                                               event stream: one metadata list, then pings

  POST /api/v2/workspaces/{id}/builds          a build whose job runs on the provisioner time line
  GET  /api/v2/workspacebuilds/{id}            the build, its job's status read off the clock
  GET  /api/v2/workspacebuilds/{id}/logs       the job's log (?follow: a WebSocket, as for versions)

Test controls: GET /__standin/workspaces/usage gives {"count": N, "bodies": [...]}.
"""

import asyncio
import json
import uuid

from aiohttp import web

from families import provisionerjobs as jobs_mod
from families.familystate import family_state, json_response, no_content, read_json, route
from store import ADMIN_TOKEN, SESSION_HEADER, api_error, authenticated

WORKSPACE_ID = "7b1d2c3e-4f50-4a6b-8c7d-9e0f1a2b3c4d"
AGENT_ID = "8c2e3d4f-5061-4b7c-9d8e-0f1a2b3c4d5e"
SOURCE_ID = "9d3f4e50-6172-4c8d-8e9f-1a2b3c4d5e6f"
ZERO = "00000000-0000-0000-0000-000000000000"
T0 = "2024-03-04T05:06:07Z"
NOT_FOUND = "Resource not found or you do not have access to this resource"
SESSION_COOKIE = "vorla_session_token"


def _init():
    logs = [{"id": i, "created_at": T0, "output": "line %d" % i, "level": "info", "source_id": SOURCE_ID}
            for i in (1, 2, 3)]
    return {"usage": [], "shares": [], "logs": logs, "ping_ms": 50, "builds": {}}


def _state(store):
    return family_state(store, "workspaces", _init)


def workspace_view(store):
    admin = store.users.get(store.tokens.get(ADMIN_TOKEN), {})
    return {"id": WORKSPACE_ID, "created_at": T0, "updated_at": T0, "owner_id": admin.get("id", ZERO),
            "owner_name": admin.get("username", ""),
            "name": "dev", "latest_build": {"id": ZERO, "status": "running", "transition": "start"},
            "health": {"healthy": True, "failing_agents": []}, "automatic_updates": "never"}


def _workspace_or_404(request):
    if request.match_info["id"] != WORKSPACE_ID:
        return api_error(404, NOT_FOUND)
    return None


async def get_workspace(request, store):
    err = _workspace_or_404(request)
    return err if err is not None else json_response(workspace_view(store))


async def _event_stream(request, first):
    resp = web.StreamResponse(status=200, headers={"Content-Type": "text/event-stream"})
    await resp.prepare(request)
    await resp.write(("event: data\ndata: %s\n\n" % json.dumps(first)).encode())
    try:
        while True:
            await asyncio.sleep(0.05)
            await resp.write(b"event: ping\n\n")
    except (ConnectionResetError, asyncio.CancelledError):
        pass
    return resp


async def watch_workspace(request, store):
    err = _workspace_or_404(request)
    return err if err is not None else await _event_stream(request, workspace_view(store))


async def watch_metadata(request, store):
    if request.match_info["id"] != AGENT_ID:
        return api_error(404, NOT_FOUND)
    meta = [{"result": {"collected_at": T0, "age": 1, "value": "42", "error": ""},
             "description": {"display_name": "Load", "key": "load", "script": "uptime", "interval": 10,
                             "timeout": 1}}]
    return await _event_stream(request, meta)


async def post_usage(request, store):
    err = _workspace_or_404(request)
    if err is not None:
        return err
    _state(store)["usage"].append(request["body"].decode("utf-8"))
    return no_content()


async def get_usage(request, store):
    usage = _state(store)["usage"]
    return json_response({"count": len(usage), "bodies": usage})


async def agent_logs(request, store):
    if request.match_info["id"] != AGENT_ID:
        return api_error(404, NOT_FOUND)
    token = request.cookies.get(SESSION_COOKIE) or request.headers.get(SESSION_HEADER, "")
    if store.tokens.get(token) is None:
        return api_error(401, "You must be authenticated to access this resource.")
    after = int(request.query.get("after", "0") or "0")
    lines = [line for line in _state(store)["logs"] if line["id"] > after]
    if "follow" not in request.query:
        return json_response(lines)
    ws = web.WebSocketResponse()
    await ws.prepare(request)
    for line in lines:
        await ws.send_str(json.dumps([line]))
    await ws.close(code=1000)
    return ws


async def get_shares(request, store):
    err = _workspace_or_404(request)
    return err if err is not None else json_response({"shares": _state(store)["shares"]})


async def upsert_share(request, store):
    err = _workspace_or_404(request)
    if err is not None:
        return err
    req, err = read_json(request)
    if err is not None:
        return err
    if req.get("share_level") not in ("authenticated", "public") or req.get("protocol") not in ("http", "https"):
        return api_error(400, "Invalid port share.")
    shares = [s for s in _state(store)["shares"]
              if (s["agent_name"], s["port"]) != (req.get("agent_name"), req.get("port"))]
    share = {"workspace_id": WORKSPACE_ID, "agent_name": req.get("agent_name", ""), "port": req.get("port", 0),
             "share_level": req["share_level"], "protocol": req["protocol"]}
    shares.append(share)
    _state(store)["shares"] = shares
    return json_response(share)


async def delete_share(request, store):
    err = _workspace_or_404(request)
    if err is not None:
        return err
    req, err = read_json(request)
    if err is not None:
        return err
    before = _state(store)["shares"]
    after = [s for s in before if (s["agent_name"], s["port"]) != (req.get("agent_name"), req.get("port"))]
    if len(after) == len(before):
        return api_error(404, NOT_FOUND)
    _state(store)["shares"] = after
    return json_response({})


DEFAULT_ORG = "6a0a9a4e-1f49-4c0a-9b57-0f2f3e8d1c01"


def build_view(build, job):
    status = {"pending": "pending", "running": "starting", "succeeded": "running", "failed": "failed",
              "canceled": "canceled"}.get(jobs_mod.job_status(job), "pending")
    return {"id": build["id"], "created_at": T0, "updated_at": T0, "workspace_id": WORKSPACE_ID,
            "workspace_name": "dev", "build_number": build["number"], "transition": build["transition"],
            "job": jobs_mod.job_view(job), "reason": "initiator", "resources": [], "deadline": None,
            "max_deadline": None, "status": status}


async def create_build(request, store):
    err = _workspace_or_404(request)
    if err is not None:
        return err
    req, err = read_json(request)
    if err is not None:
        return err
    if req.get("transition") not in ("start", "stop", "delete"):
        return api_error(400, "Validation failed.", validations=[("transition", "required")])
    builds = _state(store)["builds"]
    build = {"id": str(uuid.uuid4()), "number": len(builds) + 1, "transition": req["transition"]}
    job = jobs_mod.new_job(store, DEFAULT_ORG, "workspace_build", {"workspace_build_id": build["id"]}, ZERO, {})
    build["job"] = job["id"]
    builds[build["id"]] = build
    return json_response(build_view(build, job), status=201)


def _build_or_404(request, store):
    build = _state(store)["builds"].get(request.match_info["id"])
    if build is None:
        return None, None, api_error(404, NOT_FOUND)
    return build, jobs_mod.find_job(store, build["job"]), None


async def get_build(request, store):
    build, job, err = _build_or_404(request, store)
    return err if err is not None else json_response(build_view(build, job))


async def build_logs(request, store):
    build, job, err = _build_or_404(request, store)
    return err if err is not None else await jobs_mod.stream_logs(request, store, job)


def register(app, get_store):
    r = lambda h: route(get_store, authenticated(h))  # noqa: E731
    app.router.add_get("/__standin/workspaces/usage", route(get_store, get_usage))
    app.router.add_get("/api/v2/workspaces/{id}", r(get_workspace))
    app.router.add_get("/api/v2/workspaces/{id}/watch", r(watch_workspace))
    app.router.add_post("/api/v2/workspaces/{id}/builds", r(create_build))
    app.router.add_get("/api/v2/workspacebuilds/{id}", r(get_build))
    app.router.add_get("/api/v2/workspacebuilds/{id}/logs", route(get_store, build_logs))
    app.router.add_post("/api/v2/workspaces/{id}/usage", r(post_usage))
    app.router.add_get("/api/v2/workspaces/{id}/port-share", r(get_shares))
    app.router.add_post("/api/v2/workspaces/{id}/port-share", r(upsert_share))
    app.router.add_delete("/api/v2/workspaces/{id}/port-share", r(delete_share))
    # The cookie of the WebSocket dial is checked by the handler itself.
    app.router.add_get("/api/v2/workspaceagents/{id}/logs", route(get_store, agent_logs))
    app.router.add_get("/api/v2/workspaceagents/{id}/watch-metadata", r(watch_metadata))
