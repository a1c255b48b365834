"""Provisioner keys: /api/v2/organizations/{org}/provisionerkeys[/{name}|/daemons]
and the daemon-side lookup /api/v2/provisionerkeys/{key}, which must carry the
same key in the "Vorla-Provisioner-Daemon-Key" header."""

import secrets

from families import organizations as orgs_mod
from families.familystate import family_state, found_with_body, json_response, no_content, route
from store import api_error, authenticated, new_id, now

DAEMON_KEY_HEADER = "Vorla-Provisioner-Daemon-Key"


def _keys(store):
    # key ID -> {"id", "created_at", "organization", "name", "tags", "secret"}
    return family_state(store, "provisioner_keys", dict)


def _public(k):
    return {key: k[key] for key in ("id", "created_at", "organization", "name", "tags")}


def register(app, get_store):
    r = lambda h: route(get_store, authenticated(h))  # noqa: E731
    base = "/api/v2/organizations/{org}/provisionerkeys"
    app.router.add_post(base, r(create_key))
    app.router.add_get(base, r(list_keys))
    app.router.add_get(base + "/daemons", r(list_daemons))
    app.router.add_delete(base + "/{name}", r(delete_key))
    # The daemon lookup authenticates with the key itself, not a session.
    app.router.add_get("/api/v2/provisionerkeys/{key}", route(get_store, get_key))


async def create_key(request, store):
    org, req, err = found_with_body(request, store, orgs_mod.org_or_404, "org")
    if err is not None:
        return err
    name = req.get("name", "")
    problems = []
    if not name:
        problems.append(("name", "Validation failed for tag \"required\" with value: \"\""))
    elif len(name) > 64:
        problems.append(("name", "must be at most 64 characters"))
    elif name.lower() in ("built-in", "user-auth", "psk"):
        problems.append(("name", "%r is a reserved name" % name))
    tags = req.get("tags")
    if tags is not None and (not isinstance(tags, dict) or not all(isinstance(v, str) for v in tags.values())):
        problems.append(("tags", "must be an object of texts"))
    if problems:
        return api_error(400, "Invalid provisioner key.", validations=problems)
    if any(k["organization"] == org["id"] and k["name"] == name for k in _keys(store).values()):
        return api_error(409, "Provisioner key with name %r already exists in organization." % name)
    secret = secrets.token_urlsafe(32)
    k = {"id": new_id(), "created_at": now(), "organization": org["id"], "name": name,
         "tags": tags if tags is not None else {}, "secret": secret}
    _keys(store)[k["id"]] = k
    return json_response({"key": secret}, status=201)


async def list_keys(request, store):
    org, err = orgs_mod.org_or_404(store, request.match_info["org"])
    if err is not None:
        return err
    return json_response([_public(k) for k in _keys(store).values() if k["organization"] == org["id"]])


async def list_daemons(request, store):
    org, err = orgs_mod.org_or_404(store, request.match_info["org"])
    if err is not None:
        return err
    # No daemon ever connects to the stand-in.
    return json_response([{"key": _public(k), "daemons": []}
                          for k in _keys(store).values() if k["organization"] == org["id"]])


async def delete_key(request, store):
    org, err = orgs_mod.org_or_404(store, request.match_info["org"])
    if err is not None:
        return err
    name = request.match_info["name"]
    for k in list(_keys(store).values()):
        if k["organization"] == org["id"] and k["name"] == name:
            del _keys(store)[k["id"]]
            return no_content()
    return api_error(404, "Resource not found or you do not have access to this resource")


async def get_key(request, store):
    key = request.match_info["key"]
    if request.headers.get(DAEMON_KEY_HEADER, "") != key:
        return api_error(401, "provisioner daemon key invalid")
    for k in _keys(store).values():
        if secrets.compare_digest(k["secret"], key):
            return json_response(_public(k))
    return api_error(404, "Resource not found or you do not have access to this resource")
