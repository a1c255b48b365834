"""Users: /api/v2/users and /api/v2/users/{user}/... ({user} is "me", a UUID
text or a user name)."""

from families import roles as roles_mod
from families.familystate import after_id, family_state, json_response, no_content, read_json, route, user_or_404
from store import DEFAULT_ORG_ID, api_error, authenticated, new_id, now

REQUIRED = "Validation failed for tag \"required\" with value: \"\""


def register(app, get_store):
    r = lambda h: route(get_store, authenticated(h))  # noqa: E731
    app.router.add_get("/api/v2/users", r(list_users))
    app.router.add_post("/api/v2/users", r(create_user))
    app.router.add_get("/api/v2/users/{user}", r(get_user))
    app.router.add_delete("/api/v2/users/{user}", r(delete_user))
    app.router.add_put("/api/v2/users/{user}/profile", r(update_profile))
    app.router.add_put("/api/v2/users/{user}/status/{action}", r(update_status))
    app.router.add_put("/api/v2/users/{user}/password", r(update_password))
    app.router.add_get("/api/v2/users/{user}/roles", r(get_roles))
    app.router.add_put("/api/v2/users/{user}/roles", r(update_roles))
    app.router.add_put("/api/v2/users/{user}/appearance", r(update_appearance))
    app.router.add_get("/api/v2/users/{user}/quiet-hours", r(get_quiet_hours))
    app.router.add_put("/api/v2/users/{user}/quiet-hours", r(put_quiet_hours))
    app.router.add_get("/api/v2/users/{user}/autofill-parameters", r(autofill_parameters))


def _quiet_hours(store):
    return family_state(store, "quiet_hours", dict)


def _matches(user, terms):
    for term in terms:
        if term.startswith("status:"):
            if user["status"] != term[len("status:"):]:
                return False
        elif term.startswith("role:"):
            if term[len("role:"):] not in [r["name"] for r in user["roles"]]:
                return False
        elif term.lower() not in user["username"].lower() and term.lower() not in user["email"].lower():
            return False
    return True


async def list_users(request, store):
    q = request.query.get("q", "")
    users = sorted(store.users.values(), key=lambda u: u["username"])
    users = [u for u in users if _matches(u, q.split())]
    users, err = after_id(request, users, "Query param \"after_id\" must be a valid user ID.")
    if err is not None:
        return err
    count = len(users)
    try:
        offset = int(request.query.get("offset", "0"))
        limit = int(request.query.get("limit", "0"))
    except ValueError:
        return api_error(400, "Query parameters have invalid values.",
                         validations=[("limit", "must be an integer"), ("offset", "must be an integer")])
    users = users[offset:]
    if limit > 0:
        users = users[:limit]
    return json_response({"users": users, "count": count})


async def get_user(request, store):
    user, err = user_or_404(request, store, request.match_info["user"])
    return err if err is not None else json_response(user)


async def create_user(request, store):
    req, err = read_json(request)
    if err is not None:
        return err
    problems = [(k, REQUIRED) for k in ("username", "email") if not req.get(k)]
    if req.get("login_type") not in (None, "", "password", "github", "oidc", "none"):
        problems.append(("login_type", "unknown login type %r" % req.get("login_type")))
    if req.get("user_status") not in (None, "active", "suspended", "dormant"):
        problems.append(("user_status", "unknown status %r" % req.get("user_status")))
    if problems:
        return api_error(400, "Validation failed.", validations=problems)
    if store.find_user(req["username"]):
        return api_error(409, "User already exists.")
    orgs = req.get("organization_ids") or [DEFAULT_ORG_ID]
    for org_id in orgs:
        if org_id not in store.organizations:
            return api_error(400, "Organization does not exist with the provided id %r." % org_id)
    login_type = req.get("login_type") or "password"
    if login_type == "password" and not req.get("password"):
        return api_error(400, "Password is required for login type \"password\".")
    t = now()
    user = {
        "id": new_id(),
        "username": req["username"],
        "avatar_url": "",
        "name": req.get("name", ""),
        "email": req["email"],
        "created_at": t,
        "updated_at": t,
        "last_seen_at": t,
        "status": req.get("user_status") or "dormant",
        "login_type": login_type,
        "theme_preference": "",
        "organization_ids": list(dict.fromkeys(orgs)),
        "roles": [],
    }
    store.users[user["id"]] = user
    if req.get("password"):
        store.passwords[user["id"]] = req["password"]
    return json_response(user, status=201)


async def delete_user(request, store):
    user, err = user_or_404(request, store, request.match_info["user"])
    if err is not None:
        return err
    if user is request["caller"]:
        return api_error(403, "You cannot delete yourself!")
    del store.users[user["id"]]
    store.passwords.pop(user["id"], None)
    for token in [t for t, uid in store.tokens.items() if uid == user["id"]]:
        del store.tokens[token]
    return json_response({})


async def update_profile(request, store):
    user, err = user_or_404(request, store, request.match_info["user"])
    if err is not None:
        return err
    req, err = read_json(request)
    if err is not None:
        return err
    if not req.get("username"):
        return api_error(400, "Validation failed.", validations=[("username", REQUIRED)])
    other = store.find_user(req["username"])
    if other is not None and other is not user:
        return api_error(409, "A user with this username already exists.",
                         validations=[("username", "Username is already in use")])
    user["username"] = req["username"]
    user["name"] = req.get("name", "")
    user["updated_at"] = now()
    return json_response(user)


async def update_status(request, store):
    user, err = user_or_404(request, store, request.match_info["user"])
    if err is not None:
        return err
    action = request.match_info["action"]
    if action not in ("activate", "suspend"):
        return api_error(404, "Route not found.")
    if action == "suspend" and user is request["caller"]:
        return api_error(400, "You cannot suspend yourself.")
    user["status"] = "active" if action == "activate" else "suspended"
    user["updated_at"] = now()
    return json_response(user)


async def update_password(request, store):
    user, err = user_or_404(request, store, request.match_info["user"])
    if err is not None:
        return err
    req, err = read_json(request)
    if err is not None:
        return err
    if not req.get("password"):
        return api_error(400, "Validation failed.", validations=[("password", REQUIRED)])
    if user is request["caller"] and store.passwords.get(user["id"]) != req.get("old_password", ""):
        return api_error(401, "Old password is incorrect.")
    store.passwords[user["id"]] = req["password"]
    return no_content()


async def get_roles(request, store):
    user, err = user_or_404(request, store, request.match_info["user"])
    if err is not None:
        return err
    return json_response({
        "roles": [r["name"] for r in user["roles"] if not r.get("organization_id")],
        "organization_roles": {o: [] for o in user["organization_ids"]},
    })


async def update_roles(request, store):
    user, err = user_or_404(request, store, request.match_info["user"])
    if err is not None:
        return err
    req, err = read_json(request)
    if err is not None:
        return err
    names = req.get("roles")
    if names is None:
        names = []
    bad = [n for n in names if n not in roles_mod.site_role_names()]
    if bad:
        return api_error(400, "Invalid roles.", validations=[("roles", "unknown role %r" % n) for n in bad])
    user["roles"] = [roles_mod.slim_role(store, n) for n in names]
    user["updated_at"] = now()
    return json_response(user)


async def update_appearance(request, store):
    user, err = user_or_404(request, store, request.match_info["user"])
    if err is not None:
        return err
    req, err = read_json(request)
    if err is not None:
        return err
    user["theme_preference"] = req.get("theme_preference", "")
    return json_response(user)


def _schedule(store, user):
    raw = _quiet_hours(store).get(user["id"], "")
    return {
        "raw_schedule": raw or "CRON_TZ=UTC 0 0 * * *",
        "user_set": bool(raw),
        "user_can_set": True,
        "time": "00:00",
        "timezone": "UTC",
        "next": now(),
    }


async def get_quiet_hours(request, store):
    user, err = user_or_404(request, store, request.match_info["user"])
    return err if err is not None else json_response(_schedule(store, user))


async def put_quiet_hours(request, store):
    user, err = user_or_404(request, store, request.match_info["user"])
    if err is not None:
        return err
    req, err = read_json(request)
    if err is not None:
        return err
    if not req.get("schedule", "").startswith("CRON_TZ="):
        return api_error(400, "Invalid schedule.", "The schedule must begin with CRON_TZ=.")
    _quiet_hours(store)[user["id"]] = req["schedule"]
    return json_response(_schedule(store, user))


async def autofill_parameters(request, store):
    user, err = user_or_404(request, store, request.match_info["user"])
    if err is not None:
        return err
    if not request.query.get("template_id"):
        return api_error(400, "Query param \"template_id\" is required.")
    return json_response([])
