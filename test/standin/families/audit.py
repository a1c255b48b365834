"""Audit log: GET /api/v2/audit, POST /api/v2/audit/testgenerate."""

from families.familystate import family_state, json_response, no_content, read_json, route
from store import DEFAULT_ORG_ID, api_error, authenticated, new_id, now

ZERO_UUID = "00000000-0000-0000-0000-000000000000"


def _logs(store):
    return family_state(store, "audit", list)


def register(app, get_store):
    app.router.add_get("/api/v2/audit", route(get_store, authenticated(audit_logs)))
    app.router.add_post("/api/v2/audit/testgenerate", route(get_store, authenticated(test_generate)))


async def test_generate(request, store):
    req, err = read_json(request)
    if err is not None:
        return err
    org_id = req.get("organization_id") or ZERO_UUID
    org = store.organizations.get(org_id if org_id != ZERO_UUID else DEFAULT_ORG_ID)
    if org is None:
        return api_error(404, "Organization not found.")
    user = request["caller"]
    _logs(store).append({
        "id": new_id(),
        "request_id": new_id(),
        "time": now() if req.get("time", "").startswith("0001-") else req.get("time"),
        "ip": "127.0.0.1",
        "user_agent": request.headers.get("User-Agent", ""),
        "resource_type": req.get("resource_type") or "organization",
        "resource_id": req.get("resource_id") or ZERO_UUID,
        "resource_target": "",
        "resource_icon": "",
        "action": req.get("action") or "write",
        "diff": {},
        "status_code": 200,
        "additional_fields": req.get("additional_fields") or {},
        "description": "{user} updated organization",
        "resource_link": "",
        "is_deleted": False,
        "organization_id": org["id"],
        "organization": {"id": org["id"], "name": org["name"], "display_name": org["display_name"],
                         "icon": org["icon"]},
        "user": user,
    })
    return no_content()


def _matches(log, q):
    for term in q.split():
        key, _, value = term.partition(":")
        if key in ("action", "resource_type") and log[key] != value:
            return False
    return True


async def audit_logs(request, store):
    q = request.query.get("q", "")
    logs = [log for log in _logs(store) if _matches(log, q)]
    count = len(logs)
    offset = int(request.query.get("offset", "0") or 0)
    limit = int(request.query.get("limit", "0") or 0)
    logs = logs[offset:]
    if limit > 0:
        logs = logs[:limit]
    return json_response({"audit_logs": logs, "count": count})
