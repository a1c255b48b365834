"""Groups: /api/v2/organizations/{org}/groups[/{name}] and /api/v2/groups[/{id}].
Every organization has its "Everyone" group, whose ID is the organization's."""

import uuid

from families import organizations as orgs_mod
from families.familystate import NOT_FOUND, family_state, found_or_404, found_with_body, json_response, route
from store import api_error, authenticated, new_id


def _canonical_uuid(text):
    """The canonical text of a UUID in any spelling uuid.UUID accepts, else
    the text itself."""
    try:
        return str(uuid.UUID(text))
    except (ValueError, TypeError, AttributeError):
        return text


def _groups(store):
    # group ID -> {"id", "name", "display_name", "organization_id", "avatar_url",
    #              "quota_allowance", "source", "member_ids"}
    return family_state(store, "groups", dict)


def _everyone(store, org):
    return {"id": org["id"], "name": "Everyone", "display_name": "", "organization_id": org["id"],
            "avatar_url": "", "quota_allowance": 0, "source": "user", "member_ids": None}


def _all(store):
    """Every group, the organizations' everyone groups included."""
    out = [_everyone(store, o) for o in store.organizations.values()]
    out += [g for g in _groups(store).values() if g["organization_id"] in store.organizations]
    return out


def _reduced(user):
    keys = ("id", "username", "avatar_url", "name", "email", "created_at", "updated_at", "last_seen_at",
            "status", "login_type", "theme_preference")
    return {k: user[k] for k in keys}


def _view(store, g):
    org = store.organizations[g["organization_id"]]
    if g["member_ids"] is None:  # the everyone group: all members of the organization
        members = orgs_mod.members_of(store, org["id"])
    else:
        members = [store.users[u] for u in g["member_ids"] if u in store.users]
    return {
        "id": g["id"],
        "name": g["name"],
        "display_name": g["display_name"],
        "organization_id": org["id"],
        "members": [_reduced(u) for u in members],
        "total_member_count": len(members),
        "avatar_url": g["avatar_url"],
        "quota_allowance": g["quota_allowance"],
        "source": g["source"],
        "organization_name": org["name"],
        "organization_display_name": org["display_name"],
    }


def register(app, get_store):
    r = lambda h: route(get_store, authenticated(h))  # noqa: E731
    app.router.add_post("/api/v2/organizations/{org}/groups", r(create_group))
    app.router.add_get("/api/v2/organizations/{org}/groups", r(list_org_groups))
    app.router.add_get("/api/v2/organizations/{org}/groups/{name}", r(group_by_name))
    app.router.add_get("/api/v2/groups", r(list_groups))
    app.router.add_get("/api/v2/groups/{id}", r(get_group))
    app.router.add_patch("/api/v2/groups/{id}", r(patch_group))
    app.router.add_delete("/api/v2/groups/{id}", r(delete_group))


def _int_problems(req, key):
    value = req.get(key)
    if value is not None and (not isinstance(value, int) or isinstance(value, bool) or value < 0):
        return [(key, "must be a non-negative integer")]
    return []


async def create_group(request, store):
    org, req, err = found_with_body(request, store, orgs_mod.org_or_404, "org")
    if err is not None:
        return err
    problems = _int_problems(req, "quota_allowance")
    if not req.get("name"):
        problems.append(("name", "Validation failed for tag \"required\" with value: \"\""))
    elif req["name"] in ("new", "create"):
        problems.append(("name", "%r is a reserved name" % req["name"]))
    if problems:
        return api_error(400, "Invalid request body.", validations=problems)
    if any(g["organization_id"] == org["id"] and g["name"] == req["name"] for g in _all(store)):
        return api_error(409, "A group named \"%s\" already exists." % req["name"],
                         validations=[("name", "Group names must be unique")])
    g = {"id": new_id(), "name": req["name"], "display_name": req.get("display_name", ""),
         "organization_id": org["id"], "avatar_url": req.get("avatar_url", ""),
         "quota_allowance": req.get("quota_allowance") or 0, "source": "user", "member_ids": []}
    _groups(store)[g["id"]] = g
    return json_response(_view(store, g), status=201)


async def list_org_groups(request, store):
    org, err = orgs_mod.org_or_404(store, request.match_info["org"])
    if err is not None:
        return err
    return json_response([_view(store, g) for g in _all(store) if g["organization_id"] == org["id"]])


async def group_by_name(request, store):
    org, err = orgs_mod.org_or_404(store, request.match_info["org"])
    if err is not None:
        return err
    name = request.match_info["name"]
    for g in _all(store):
        if g["organization_id"] == org["id"] and g["name"] == name:
            return json_response(_view(store, g))
    return api_error(404, NOT_FOUND)


async def list_groups(request, store):
    groups = _all(store)
    org_ref = request.query.get("organization", "")
    if org_ref:
        org = orgs_mod.find_org(store, org_ref)
        if org is None:
            return api_error(400, "Query param \"organization\" must be an organization ID or name.")
        groups = [g for g in groups if g["organization_id"] == org["id"]]
    has_member = request.query.get("has_member", "")
    if has_member:
        user = store.find_user(has_member)
        groups = [g for g in groups if user and user["id"] in
                  [m["id"] for m in _view(store, g)["members"]]]
    ids = request.query.get("group_ids", "")
    if ids:
        wanted = ids.split(",")
        groups = [g for g in groups if g["id"] in wanted]
    return json_response([_view(store, g) for g in groups])


def _group_or_404(store, gid):
    return found_or_404(next((g for g in _all(store) if g["id"] == gid), None))


async def get_group(request, store):
    g, err = _group_or_404(store, request.match_info["id"])
    return err if err is not None else json_response(_view(store, g))


async def patch_group(request, store):
    g, req, err = found_with_body(request, store, _group_or_404)
    if err is not None:
        return err
    problems = _int_problems(req, "quota_allowance")
    for key in ("add_users", "remove_users"):
        if req.get(key) is not None and not isinstance(req[key], list):
            problems.append((key, "must be a list of user IDs"))
    if problems:
        return api_error(400, "Invalid request body.", validations=problems)
    # User IDs are parsed as UUIDs, so any accepted spelling names the user.
    for key in ("add_users", "remove_users"):
        if req.get(key):
            req[key] = [_canonical_uuid(u) for u in req[key]]
    everyone = g["member_ids"] is None
    if everyone and (req.get("add_users") or req.get("remove_users") or req.get("name")):
        return api_error(400, "Cannot change the members or the name of the Everyone group.")
    for uid in req.get("add_users") or []:
        if uid not in store.users:
            return api_error(400, "User %s does not exist." % uid,
                             validations=[("add_users", "unknown user %s" % uid)])
        if not orgs_mod.is_member(store, g["organization_id"], uid):
            return api_error(400, "User %s is not a member of the group's organization." % uid)
    if req.get("name") and req["name"] != g["name"]:
        if any(o["organization_id"] == g["organization_id"] and o["name"] == req["name"] for o in _all(store)):
            return api_error(409, "A group named \"%s\" already exists." % req["name"])
    if everyone:
        stored = g  # nothing of it is kept beyond the answer
    else:
        stored = _groups(store)[g["id"]]
    if req.get("name"):
        stored["name"] = req["name"]
    for key in ("display_name", "avatar_url", "quota_allowance"):
        if req.get(key) is not None:
            stored[key] = req[key]
    if not everyone:
        for uid in req.get("add_users") or []:
            if uid not in stored["member_ids"]:
                stored["member_ids"].append(uid)
        for uid in req.get("remove_users") or []:
            if uid in stored["member_ids"]:
                stored["member_ids"].remove(uid)
    return json_response(_view(store, stored))


async def delete_group(request, store):
    g, err = _group_or_404(store, request.match_info["id"])
    if err is not None:
        return err
    if g["member_ids"] is None:
        return api_error(400, "Cannot delete the Everyone group.")
    del _groups(store)[g["id"]]
    return json_response({"message": "Group deleted."})
