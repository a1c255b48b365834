"""Provisioner jobs and daemons: the jobs that import template versions and
run dry runs, the one built-in daemon of each organization that works them,
their log streams over WebSocket, and the test controls of the time line.

A job runs on a time line fixed when it is made: pending for "pending_ms",
then running while its log lines come out one every "line_interval_ms",
then succeeded (or failed, with an error line last) right after its last
line. Its status is read off the clock, so nothing runs in the background.
A cancelled job is "canceled" from the moment of the cancel.

Routes:
  GET /api/v2/organizations/{org}/provisionerdaemons?tags=<json>
  GET /api/v2/organizations/{org}/provisionerjobs?limit=&status=a,b
  GET /api/v2/organizations/{org}/provisionerjobs/{job}

Test controls (POST, JSON body, answered {}); they apply to jobs made after
the call and last until the next reset:
  /__standin/provisioner  {"pending_ms": 50, "line_interval_ms": 20,
      "log_lines": 4, "log_outputs": ["..."], "long_line_bytes": 0,
      "fail": "error text", "error_code": "", "end_stream_after": 0,
      "end_stream_times": 1, "variables": [{"name": ..., "type": "string",
      "required": true, "sensitive": false, "default_value": "",
      "description": ""}]}
  "fail" makes the job fail with that error; "end_stream_after" N makes the
  first "end_stream_times" log streams of the job close normally after N
  lines although the job goes on; "variables" are the template variables a
  version import finds (a required one without a value and without a
  default fails the import with "REQUIRED_TEMPLATE_VARIABLES");
  "long_line_bytes" makes the first line's output that long.
"""

import asyncio
import json
import time
import uuid

from aiohttp import WSMsgType, web

from families import organizations as orgs_mod
from families.familystate import NOT_FOUND, family_state, json_response, read_json, route
from store import ADMIN_TOKEN, SESSION_HEADER, api_error, authenticated

SESSION_COOKIE = "vorla_session_token"
DEFAULTS = {
    "pending_ms": 50,
    "line_interval_ms": 20,
    "log_lines": 4,
    "log_outputs": None,
    "long_line_bytes": 0,
    "fail": "",
    "error_code": "",
    "end_stream_after": 0,
    "end_stream_times": 1,
    "variables": [],
}
STAGES = ["Setting up", "Parsing template parameters", "Detecting persistent resources", "Cleaning Up"]


def rfc3339(t):
    """Unix seconds as RFC 3339 text in UTC with microseconds."""
    whole = int(t)
    micros = int(round((t - whole) * 1e6))
    if micros >= 1000000:
        whole, micros = whole + 1, micros - 1000000
    return time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(whole)) + ".%06dZ" % micros


def _state(store):
    def init():
        return {"settings": dict(DEFAULTS), "jobs": {}, "next_log_id": 1}
    return family_state(store, "provisioner_jobs", init)


def settings(store):
    return _state(store)["settings"]


def daemon_id(org_id):
    return str(uuid.uuid5(uuid.UUID(org_id), "standin-provisioner"))


BUILT_IN_KEY_ID = "00000000-0000-0000-0000-000000000001"


def new_job(store, org_id, kind, job_input, file_id, tags, fail="", error_code=""):
    """Makes a job on the time line of the current settings and returns it."""
    st = _state(store)
    s = st["settings"]
    created = time.time()
    start = created + s["pending_ms"] / 1000.0
    step = s["line_interval_ms"] / 1000.0
    outputs = s["log_outputs"] or ["%s: step %d" % (kind, i + 1) for i in range(int(s["log_lines"]))]
    fail = fail or s["fail"]
    error_code = error_code or s["error_code"]
    lines = []
    for i, out in enumerate(outputs):
        if i == 0 and s["long_line_bytes"]:
            out = (out + " ") + "x" * max(0, int(s["long_line_bytes"]) - len(out) - 1)
        lines.append({"at": start + step * (i + 1), "source": "provisioner_daemon" if i == 0 else "provisioner",
                      "level": "info", "stage": STAGES[min(i, len(STAGES) - 1)], "output": out})
    if fail:
        lines.append({"at": start + step * (len(lines) + 1), "source": "provisioner_daemon", "level": "error",
                      "stage": "Cleaning Up", "output": fail})
    for line in lines:
        line["id"] = st["next_log_id"]
        st["next_log_id"] += 1
    end = (lines[-1]["at"] if lines else start) + 0.001
    job = {
        "id": str(uuid.uuid4()), "created": created, "start": start, "end": end, "canceled": None,
        "org": org_id, "type": kind, "input": job_input, "file_id": file_id,
        "tags": tags if tags is not None else {}, "fail": fail, "error_code": error_code, "lines": lines,
        "end_stream_after": int(s["end_stream_after"]), "end_stream_left": int(s["end_stream_times"]),
    }
    st["jobs"][job["id"]] = job
    return job


def find_job(store, job_id):
    return _state(store)["jobs"].get(job_id)


def job_status(job, now=None):
    now = time.time() if now is None else now
    if job["canceled"] is not None:
        return "canceled"
    if now < job["start"]:
        return "pending"
    if now < job["end"]:
        return "running"
    return "failed" if job["fail"] else "succeeded"


def active(job):
    return job_status(job) in ("pending", "running", "canceling")


def cancel(job):
    """Cancels an unfinished job; False when it has ended already."""
    if not active(job):
        return False
    job["canceled"] = time.time()
    job["end"] = job["canceled"]
    return True


def job_view(job):
    now = time.time()
    status = job_status(job, now)
    view = {"id": job["id"], "created_at": rfc3339(job["created"])}
    if status != "pending" and (job["canceled"] is None or job["canceled"] >= job["start"]):
        view["started_at"] = rfc3339(job["start"])
    if status in ("succeeded", "failed", "canceled"):
        view["completed_at"] = rfc3339(job["end"])
    if job["canceled"] is not None:
        view["canceled_at"] = rfc3339(job["canceled"])
        view["error"] = "canceled"
    if status == "failed":
        view["error"] = job["fail"]
        if job["error_code"]:
            view["error_code"] = job["error_code"]
    view["status"] = status
    if "started_at" in view:
        view["worker_id"] = daemon_id(job["org"])
    view.update({"file_id": job["file_id"], "tags": job["tags"], "queue_position": 0,
                 "queue_size": 1 if status == "pending" else 0, "organization_id": job["org"],
                 "input": job["input"], "type": job["type"]})
    if status == "pending":
        view["available_workers"] = [daemon_id(job["org"])]
    return view


def log_view(job, line):
    return {"id": line["id"], "created_at": rfc3339(line["at"]), "log_source": line["source"],
            "log_level": line["level"], "stage": line["stage"], "output": line["output"]}


def matched_provisioners(org_id):
    return {"count": 1, "available": 1, "most_recently_seen": rfc3339(time.time())}


def _authorized(request, store):
    token = request.cookies.get(SESSION_COOKIE) or request.headers.get(SESSION_HEADER, "")
    return store.tokens.get(token) is not None


async def _pause(ws, seconds):
    """Waits `seconds`, or less when the client closes; False when it did."""
    try:
        msg = await ws.receive(timeout=max(seconds, 0.0001))
    except asyncio.TimeoutError:
        return True
    return msg.type not in (WSMsgType.CLOSE, WSMsgType.CLOSING, WSMsgType.CLOSED, WSMsgType.ERROR)


async def stream_logs(request, store, job):
    """The job's log: with "follow", a WebSocket of one JSON line per message
    from the line after "after" until the job ends; else the lines as a JSON
    list. The session token comes as the cookie (or the header)."""
    if not _authorized(request, store):
        return api_error(401, "You must be authenticated to access this resource.",
                         "Session token is missing or invalid.")
    try:
        after = int(request.query.get("after", "0") or "0")
    except ValueError:
        return api_error(400, "Query param \"after\" must be an integer.")
    lines = [line for line in job["lines"] if line["id"] > after]
    if "follow" not in request.query:
        return json_response([log_view(job, line) for line in lines if line["at"] <= time.time()])
    ws = web.WebSocketResponse(max_msg_size=0)
    await ws.prepare(request)
    limit = 0
    if job["end_stream_after"] and job["end_stream_left"] > 0:
        job["end_stream_left"] -= 1
        limit = job["end_stream_after"]
    sent = 0
    for line in lines:
        if not await _pause(ws, line["at"] - time.time()):
            return ws
        if job["canceled"] is not None and line["at"] > job["canceled"]:
            break
        await ws.send_str(json.dumps(log_view(job, line)))
        sent += 1
        if limit and sent >= limit:
            await ws.close(code=1000)
            return ws
    if not await _pause(ws, job["end"] - time.time()):
        return ws
    await ws.close(code=1000)
    return ws


def register(app, get_store):
    r = lambda h: route(get_store, authenticated(h))  # noqa: E731
    app.router.add_post("/__standin/provisioner", route(get_store, set_controls))
    app.router.add_get("/api/v2/organizations/{org}/provisionerdaemons", r(list_daemons))
    app.router.add_get("/api/v2/organizations/{org}/provisionerjobs", r(list_jobs))
    app.router.add_get("/api/v2/organizations/{org}/provisionerjobs/{job}", r(get_job))


async def set_controls(request, store):
    # Test routes pass the recorder by, which reads the body of the others.
    request["body"] = await request.read()
    req, err = read_json(request)
    if err is not None:
        return err
    unknown = [k for k in req if k not in DEFAULTS]
    if unknown:
        return api_error(400, "Unknown provisioner controls: %s" % ", ".join(sorted(unknown)))
    settings(store).update(req)
    return json_response({})


def _org(store, ref):
    if ref == "default":
        for o in store.organizations.values():
            if o.get("is_default"):
                return o, None
    return orgs_mod.org_or_404(store, ref)


async def list_daemons(request, store):
    org, err = _org(store, request.match_info["org"])
    if err is not None:
        return err
    try:
        want = json.loads(request.query.get("tags", "null"))
    except ValueError:
        return api_error(400, "Query param \"tags\" must be a JSON object.")
    if want is not None and not isinstance(want, dict):
        return api_error(400, "Query param \"tags\" must be a JSON object.")
    tags = {"scope": "organization", "owner": ""}
    if any(tags.get(k) != v for k, v in (want or {}).items()):
        return json_response([])
    jobs = sorted((j for j in _state(store)["jobs"].values() if j["org"] == org["id"]), key=lambda j: j["created"])
    current = next((j for j in jobs if job_status(j) == "running"), None)
    done = [j for j in jobs if not active(j)]
    previous = done[-1] if done else None
    return json_response([{
        "id": daemon_id(org["id"]), "organization_id": org["id"], "key_id": BUILT_IN_KEY_ID,
        "created_at": "2024-01-02T03:04:05.123456Z", "last_seen_at": rfc3339(time.time()),
        "name": "standin-provisioner", "version": "v2.19.0", "api_version": "1.4",
        "provisioners": ["echo", "terraform"], "tags": tags, "key_name": "built-in",
        "status": "busy" if current else "idle",
        "current_job": {"id": current["id"], "status": job_status(current)} if current else None,
        "previous_job": {"id": previous["id"], "status": job_status(previous)} if previous else None,
    }])


async def list_jobs(request, store):
    org, err = _org(store, request.match_info["org"])
    if err is not None:
        return err
    jobs = sorted((j for j in _state(store)["jobs"].values() if j["org"] == org["id"]),
                  key=lambda j: j["created"], reverse=True)
    statuses = [s for s in request.query.get("status", "").split(",") if s]
    if statuses:
        jobs = [j for j in jobs if job_status(j) in statuses]
    try:
        limit = int(request.query.get("limit", "0") or "0")
    except ValueError:
        return api_error(400, "Query param \"limit\" must be an integer.")
    if limit > 0:
        jobs = jobs[:limit]
    return json_response([job_view(j) for j in jobs])


async def get_job(request, store):
    org, err = _org(store, request.match_info["org"])
    if err is not None:
        return err
    job = find_job(store, request.match_info["job"])
    if job is None or job["org"] != org["id"]:
        return api_error(404, NOT_FOUND)
    return json_response(job_view(job))
