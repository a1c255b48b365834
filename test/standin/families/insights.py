"""Insights: user latency, user activity, templates, user status counts."""

import datetime

from families.familystate import json_response, route
from store import api_error, authenticated


def register(app, get_store):
    r = lambda h: route(get_store, authenticated(h))  # noqa: E731
    app.router.add_get("/api/v2/insights/user-latency", r(user_latency))
    app.router.add_get("/api/v2/insights/user-activity", r(user_activity))
    app.router.add_get("/api/v2/insights/templates", r(templates))
    app.router.add_get("/api/v2/insights/user-status-counts", r(status_counts))


def _time(request, key, problems):
    text = request.query.get(key)
    if text is None:
        problems.append((key, "required"))
        return None
    try:
        return datetime.datetime.fromisoformat(text.replace("Z", "+00:00"))
    except ValueError:
        problems.append((key, "Query param %r must be a valid date format (2006-01-02T15:04:05Z07:00)" % key))
        return None


def _window(request):
    problems = []
    start, end = _time(request, "start_time", problems), _time(request, "end_time", problems)
    if not problems and end <= start:
        problems.append(("end_time", "Query param \"end_time\" must be after \"start_time\"."))
    ids = [i for i in request.query.get("template_ids", "").split(",") if i]
    if problems:
        return None, api_error(400, "Query parameter has invalid value.", validations=problems)
    return (request.query["start_time"], request.query["end_time"], ids), None


def _users(request, ids, extra):
    c = request["caller"]
    return [dict({"template_ids": ids, "user_id": c["id"], "username": c["username"],
                  "avatar_url": c["avatar_url"]}, **extra)]


async def user_latency(request, store):
    w, err = _window(request)
    if err is not None:
        return err
    start, end, ids = w
    return json_response({"report": {"start_time": start, "end_time": end, "template_ids": ids,
                                     "users": _users(request, ids, {"latency_ms": {"p50": 12.5, "p95": 40.25}})}})


async def user_activity(request, store):
    w, err = _window(request)
    if err is not None:
        return err
    start, end, ids = w
    return json_response({"report": {"start_time": start, "end_time": end, "template_ids": ids,
                                     "users": _users(request, ids, {"seconds": 3600})}})


async def templates(request, store):
    w, err = _window(request)
    if err is not None:
        return err
    start, end, ids = w
    interval = request.query.get("interval", "")
    if interval not in ("", "day", "week"):
        return api_error(400, "Query parameter has invalid value.",
                         validations=[("interval", "must be one of day, week")])
    sections = [s for s in request.query.get("sections", "interval_reports,report").split(",") if s]
    out = {}
    if "report" in sections:
        out["report"] = {
            "start_time": start, "end_time": end, "template_ids": ids, "active_users": 1,
            "apps_usage": [{"template_ids": ids, "type": "builtin", "display_name": "Visual Studio Code",
                            "slug": "vscode", "icon": "/icon/code.svg", "seconds": 600, "times_used": 2}],
            "parameters_usage": [{"template_ids": ids, "display_name": "Region", "name": "region",
                                  "type": "string", "description": "Where to run",
                                  "options": [{"name": "EU", "description": "Europe", "value": "eu",
                                               "icon": "/emojis/1f1ea-1f1fa.png"}],
                                  "values": [{"value": "eu", "count": 3}]}],
        }
    if "interval_reports" in sections and interval:
        out["interval_reports"] = [{"start_time": start, "end_time": end, "template_ids": ids,
                                    "interval": interval, "active_users": 1}]
    return json_response(out)


async def status_counts(request, store):
    problems = []
    offset = _time(request, "offset", problems)
    if problems:
        return api_error(400, "Query parameter has invalid value.", validations=problems)
    counts = {}
    for u in store.users.values():
        counts.setdefault(u["status"], 0)
        counts[u["status"]] += 1
    day = offset.isoformat().replace("+00:00", "Z")
    return json_response({"status_counts": {s: [{"date": day, "count": n}] for s, n in counts.items()}})
