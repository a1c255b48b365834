"""JFrog Xray scan results: /api/v2/integrations/jfrog/xray-scan."""

import uuid

from families.familystate import family_state, json_response, no_content, read_json, route
from store import api_error, authenticated


def _scans(store):
    return family_state(store, "jfrog", dict)  # (workspace, agent) -> record


def register(app, get_store):
    r = lambda h: route(get_store, authenticated(h))  # noqa: E731
    app.router.add_post("/api/v2/integrations/jfrog/xray-scan", r(post_scan))
    app.router.add_get("/api/v2/integrations/jfrog/xray-scan", r(get_scan))


def _uuid_problem(name, text):
    try:
        uuid.UUID(text)
        return None
    except (ValueError, TypeError):
        return (name, "invalid UUID %r" % text)


async def post_scan(request, store):
    req, err = read_json(request)
    if err is not None:
        return err
    problems = [p for p in (_uuid_problem("workspace_id", req.get("workspace_id")),
                            _uuid_problem("agent_id", req.get("agent_id"))) if p]
    if problems:
        return api_error(400, "Invalid scan result.", validations=problems)
    rec = {k: req.get(k, d) for k, d in (("workspace_id", ""), ("agent_id", ""), ("critical", 0),
                                         ("high", 0), ("medium", 0), ("results_url", ""))}
    _scans(store)[(rec["workspace_id"], rec["agent_id"])] = rec
    return json_response({"message": "Successfully inserted JFrog XRay scan!"}, status=201)


async def get_scan(request, store):
    key = (request.query.get("workspace_id", ""), request.query.get("agent_id", ""))
    problems = [p for p in (_uuid_problem("workspace_id", key[0]), _uuid_problem("agent_id", key[1])) if p]
    if problems:
        return api_error(400, "Invalid query parameters.", validations=problems)
    rec = _scans(store).get(key)
    if rec is None:
        return api_error(404, "No scan found for this workspace agent.")
    return json_response(rec)
