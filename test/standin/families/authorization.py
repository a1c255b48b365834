"""Authorization checks: POST /api/v2/authcheck."""

from families.familystate import json_response, read_json, route
from store import api_error, authenticated

ACTIONS = {"create", "read", "update", "delete"}


def register(app, get_store):
    app.router.add_post("/api/v2/authcheck", route(get_store, authenticated(auth_check)))


async def auth_check(request, store):
    req, err = read_json(request)
    if err is not None:
        return err
    checks = req.get("checks")
    if not isinstance(checks, dict):
        return api_error(400, "Invalid authorization request.", "checks must be an object")
    owner = any(r.get("name") == "owner" for r in request["caller"].get("roles", []))
    out = {}
    for name, check in checks.items():
        obj = check.get("object") or {}
        if not obj.get("resource_type"):
            return api_error(400, "Invalid authorization check.",
                             validations=[("checks.%s.object.resource_type" % name, "required")])
        if check.get("action") not in ACTIONS:
            return api_error(400, "Invalid authorization check.",
                             validations=[("checks.%s.action" % name, "unknown action")])
        # Owners may do anything; others only what they own.
        out[name] = owner or obj.get("owner_id") == request["caller"]["id"]
    return json_response(out)
