"""Organizations (/api/v2/organizations, by name or ID) and their members
(/api/v2/organizations/{org}/members/...), and a user's organizations
(/api/v2/users/{user}/organizations)."""

from families import roles as roles_mod
from families.familystate import NOT_FOUND, family_state, found_or_404, found_with_body, json_response, no_content, read_json, route, user_or_404
from store import api_error, authenticated, new_id, now


def find_org(store, ref):
    """An organization by UUID text or name."""
    if ref in store.organizations:
        return store.organizations[ref]
    for org in store.organizations.values():
        if org["name"] == ref:
            return org
    return None


def org_or_404(store, ref):
    return found_or_404(find_org(store, ref))


def _memberships(store):
    """(org ID, user ID) -> {"created_at", "updated_at", "roles"}; users that
    the store lists in an organization are members from the store's start."""
    def init():
        m = {}
        for u in store.users.values():
            for org_id in u.get("organization_ids") or []:
                m[(org_id, u["id"])] = {"created_at": u["created_at"], "updated_at": u["created_at"], "roles": []}
        return m

    m = family_state(store, "memberships", init)
    # Users made by other families after the start join their organizations here.
    for u in store.users.values():
        for org_id in u.get("organization_ids") or []:
            m.setdefault((org_id, u["id"]), {"created_at": u["created_at"], "updated_at": u["created_at"],
                                             "roles": []})
    for key in [k for k in m if k[1] not in store.users or k[0] not in store.organizations]:
        del m[key]
    return m


def members_of(store, org_id):
    return [store.users[uid] for (oid, uid) in _memberships(store) if oid == org_id]


def is_member(store, org_id, user_id):
    return (org_id, user_id) in _memberships(store)


def register(app, get_store):
    r = lambda h: route(get_store, authenticated(h))  # noqa: E731
    app.router.add_get("/api/v2/organizations", r(list_orgs))
    app.router.add_post("/api/v2/organizations", r(create_org))
    app.router.add_get("/api/v2/organizations/{org}/members/", r(list_members))
    app.router.add_post("/api/v2/organizations/{org}/members/{user}", r(add_member))
    app.router.add_delete("/api/v2/organizations/{org}/members/{user}", r(remove_member))
    app.router.add_put("/api/v2/organizations/{org}/members/{user}/roles", r(update_member_roles))
    app.router.add_get("/api/v2/organizations/{org}", r(get_org))
    app.router.add_patch("/api/v2/organizations/{org}", r(update_org))
    app.router.add_delete("/api/v2/organizations/{org}", r(delete_org))
    app.router.add_get("/api/v2/users/{user}/organizations", r(orgs_by_user))
    app.router.add_get("/api/v2/users/{user}/organizations/{name}", r(org_by_user_and_name))


async def list_orgs(request, store):
    return json_response(list(store.organizations.values()))


async def get_org(request, store):
    org, err = org_or_404(store, request.match_info["org"])
    return err if err is not None else json_response(org)


def _name_problems(req, keys):
    problems = []
    for key in keys:
        value = req.get(key)
        if value is not None and not isinstance(value, str):
            problems.append((key, "must be a text"))
    return problems


async def create_org(request, store):
    req, err = read_json(request)
    if err is not None:
        return err
    problems = _name_problems(req, ("name", "display_name", "description", "icon"))
    if not req.get("name"):
        problems.append(("name", "Validation failed for tag \"required\" with value: \"\""))
    if problems:
        return api_error(400, "Validation failed.", validations=problems)
    if find_org(store, req["name"]):
        return api_error(409, "Organization already exists with the name \"%s\"." % req["name"])
    t = now()
    org = {
        "id": new_id(),
        "name": req["name"],
        "display_name": req.get("display_name") or req["name"],
        "icon": req.get("icon", ""),
        "description": req.get("description", ""),
        "created_at": t,
        "updated_at": t,
        "is_default": False,
    }
    store.organizations[org["id"]] = org
    caller = request["caller"]
    caller["organization_ids"].append(org["id"])
    _memberships(store)[(org["id"], caller["id"])] = {"created_at": t, "updated_at": t,
                                                       "roles": ["organization-admin"]}
    return json_response(org, status=201)


async def update_org(request, store):
    org, req, err = found_with_body(request, store, org_or_404, "org")
    if err is not None:
        return err
    problems = _name_problems(req, ("name", "display_name", "description", "icon"))
    if problems:
        return api_error(400, "Validation failed.", validations=problems)
    if req.get("name") and req["name"] != org["name"] and find_org(store, req["name"]):
        return api_error(409, "Organization already exists with the name \"%s\"." % req["name"])
    for key in ("name", "display_name", "description", "icon"):
        if key in req:
            org[key] = req[key]
    org["updated_at"] = now()
    return json_response(org)


async def delete_org(request, store):
    org, err = org_or_404(store, request.match_info["org"])
    if err is not None:
        return err
    if org["is_default"]:
        return api_error(400, "Default organization cannot be deleted.")
    del store.organizations[org["id"]]
    for u in store.users.values():
        if org["id"] in u["organization_ids"]:
            u["organization_ids"].remove(org["id"])
    return json_response({"message": "Organization deleted."})


def _member(store, org_id, user):
    m = _memberships(store)[(org_id, user["id"])]
    return {
        "user_id": user["id"],
        "organization_id": org_id,
        "created_at": m["created_at"],
        "updated_at": m["updated_at"],
        "roles": [roles_mod.slim_role(store, n, org_id) for n in m["roles"]],
    }


async def list_members(request, store):
    org, err = org_or_404(store, request.match_info["org"])
    if err is not None:
        return err
    out = []
    for user in members_of(store, org["id"]):
        rec = {
            "username": user["username"],
            "name": user["name"],
            "avatar_url": user["avatar_url"],
            "email": user["email"],
            "global_roles": user["roles"],
        }
        rec.update(_member(store, org["id"], user))
        out.append(rec)
    return json_response(out)


async def add_member(request, store):
    org, err = org_or_404(store, request.match_info["org"])
    if err is not None:
        return err
    user, err = user_or_404(request, store, request.match_info["user"])
    if err is not None:
        return err
    if is_member(store, org["id"], user["id"]):
        return api_error(409, "Organization member already exists in this organization.")
    t = now()
    user["organization_ids"].append(org["id"])
    _memberships(store)[(org["id"], user["id"])] = {"created_at": t, "updated_at": t, "roles": []}
    return json_response(_member(store, org["id"], user))


async def remove_member(request, store):
    org, err = org_or_404(store, request.match_info["org"])
    if err is not None:
        return err
    user, err = user_or_404(request, store, request.match_info["user"])
    if err is not None:
        return err
    if not is_member(store, org["id"], user["id"]):
        return api_error(404, "Organization member not found.")
    user["organization_ids"].remove(org["id"])
    del _memberships(store)[(org["id"], user["id"])]
    return no_content()


async def update_member_roles(request, store):
    org, err = org_or_404(store, request.match_info["org"])
    if err is not None:
        return err
    user, err = user_or_404(request, store, request.match_info["user"])
    if err is not None:
        return err
    if not is_member(store, org["id"], user["id"]):
        return api_error(404, "Organization member not found.")
    req, err = read_json(request)
    if err is not None:
        return err
    names = req.get("roles") or []
    known = roles_mod.org_role_names(store, org["id"])
    bad = [n for n in names if n not in known]
    if bad:
        return api_error(400, "Invalid organization roles.", validations=[("roles", "unknown role %r" % n) for n in bad])
    m = _memberships(store)[(org["id"], user["id"])]
    m["roles"] = list(names)
    m["updated_at"] = now()
    return json_response(_member(store, org["id"], user))


async def orgs_by_user(request, store):
    user, err = user_or_404(request, store, request.match_info["user"])
    if err is not None:
        return err
    return json_response([store.organizations[o] for o in user["organization_ids"] if o in store.organizations])


async def org_by_user_and_name(request, store):
    user, err = user_or_404(request, store, request.match_info["user"])
    if err is not None:
        return err
    org = find_org(store, request.match_info["name"])
    if org is None or org["id"] not in user["organization_ids"]:
        return api_error(404, NOT_FOUND)
    return json_response(org)
