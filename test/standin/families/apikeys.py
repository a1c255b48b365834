"""API keys and named tokens: /api/v2/users/{user}/keys..."""

import secrets

from families.familystate import family_state, json_response, no_content, read_json, route, user_or_404
from store import api_error, authenticated, now

MAX_TOKEN_LIFETIME_NS = 30 * 24 * 3600 * 10**9


def _keys(store):
    return family_state(store, "apikeys", dict)  # key id -> record


def register(app, get_store):
    r = lambda h: route(get_store, authenticated(h))  # noqa: E731
    app.router.add_get("/api/v2/users/{user}/keys/tokens/tokenconfig", r(token_config))
    app.router.add_post("/api/v2/users/{user}/keys/tokens", r(create_token))
    app.router.add_get("/api/v2/users/{user}/keys/tokens", r(list_tokens))
    app.router.add_get("/api/v2/users/{user}/keys/tokens/{name}", r(key_by_name))
    app.router.add_post("/api/v2/users/{user}/keys", r(create_key))
    app.router.add_get("/api/v2/users/{user}/keys/{id}", r(key_by_id))
    app.router.add_delete("/api/v2/users/{user}/keys/{id}", r(delete_key))


def _new_key(store, user, scope, token_name, lifetime_s, login_type):
    key_id = secrets.token_hex(5)
    t = now()
    rec = {
        "id": key_id,
        "user_id": user["id"],
        "last_used": t,
        "expires_at": t,
        "created_at": t,
        "updated_at": t,
        "login_type": login_type,
        "scope": scope,
        "token_name": token_name,
        "lifetime_seconds": lifetime_s,
    }
    _keys(store)[key_id] = rec
    return json_response({"key": "%s-%s" % (key_id, secrets.token_hex(11))}, status=201)


async def create_token(request, store):
    user, err = user_or_404(request, store, request.match_info["user"])
    if err is not None:
        return err
    req, err = read_json(request)
    if err is not None:
        return err
    lifetime = int(req.get("lifetime") or 0)
    if lifetime > MAX_TOKEN_LIFETIME_NS:
        return api_error(400, "Failed to validate create API key request.",
                         "lifetime must be less than %d" % MAX_TOKEN_LIFETIME_NS)
    name = req.get("token_name", "")
    for k in _keys(store).values():
        if k["user_id"] == user["id"] and name and k["token_name"] == name:
            return api_error(409, "A token with name %r already exists." % name)
    return _new_key(store, user, req.get("scope") or "all", name, lifetime // 10**9, "token")


async def create_key(request, store):
    user, err = user_or_404(request, store, request.match_info["user"])
    if err is not None:
        return err
    return _new_key(store, user, "all", "", 86400, "password")


async def list_tokens(request, store):
    user, err = user_or_404(request, store, request.match_info["user"])
    if err is not None:
        return err
    include_all = request.query.get("include_all") == "true"
    out = []
    for k in _keys(store).values():
        if k["login_type"] != "token" or (k["user_id"] != user["id"] and not include_all):
            continue
        owner = store.users.get(k["user_id"]) or {}
        out.append(dict(k, username=owner.get("username", "")))
    return json_response(out)


async def token_config(request, store):
    _, err = user_or_404(request, store, request.match_info["user"])
    if err is not None:
        return err
    return json_response({"max_token_lifetime": MAX_TOKEN_LIFETIME_NS})


def _find(store, user, pred):
    for k in _keys(store).values():
        if k["user_id"] == user["id"] and pred(k):
            return k
    return None


async def key_by_name(request, store):
    user, err = user_or_404(request, store, request.match_info["user"])
    if err is not None:
        return err
    name = request.match_info["name"]
    k = _find(store, user, lambda k: k["token_name"] == name)
    return json_response(k) if k else api_error(404, "No API key found with name %r." % name)


async def key_by_id(request, store):
    user, err = user_or_404(request, store, request.match_info["user"])
    if err is not None:
        return err
    key_id = request.match_info["id"]
    k = _find(store, user, lambda k: k["id"] == key_id)
    return json_response(k) if k else api_error(404, "API key not found.")


async def delete_key(request, store):
    user, err = user_or_404(request, store, request.match_info["user"])
    if err is not None:
        return err
    key_id = request.match_info["id"]
    if _find(store, user, lambda k: k["id"] == key_id) is None:
        return api_error(404, "API key not found.")
    del _keys(store)[key_id]
    return no_content()

