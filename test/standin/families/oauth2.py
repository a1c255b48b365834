"""OAuth2 provider applications and their secrets, and token revocation
(/oauth2/tokens, outside /api/v2)."""

import secrets

from families.familystate import family_state, json_response, no_content, read_json, route
from store import api_error, authenticated, new_id


def _state(store):
    return family_state(store, "oauth2", lambda: {"apps": {}, "secrets": {}, "grants": {}})


def register(app, get_store):
    r = lambda h: route(get_store, authenticated(h))  # noqa: E731
    app.router.add_get("/api/v2/oauth2-provider/apps", r(list_apps))
    app.router.add_post("/api/v2/oauth2-provider/apps", r(create_app))
    app.router.add_get("/api/v2/oauth2-provider/apps/{id}", r(get_app))
    app.router.add_put("/api/v2/oauth2-provider/apps/{id}", r(put_app))
    app.router.add_delete("/api/v2/oauth2-provider/apps/{id}", r(delete_app))
    app.router.add_get("/api/v2/oauth2-provider/apps/{id}/secrets", r(list_secrets))
    app.router.add_post("/api/v2/oauth2-provider/apps/{id}/secrets", r(create_secret))
    app.router.add_delete("/api/v2/oauth2-provider/apps/{id}/secrets/{secret}", r(delete_secret))
    app.router.add_delete("/oauth2/tokens", r(revoke))


def _endpoints(host):
    base = "http://%s" % host
    return {"authorization": base + "/oauth2/authorize", "token": base + "/oauth2/tokens",
            "device_authorization": ""}


def _validate(req):
    problems = [(k, "Validation failed for tag \"required\" with value: \"\"")
                for k in ("name", "callback_url") if not req.get(k)]
    return api_error(400, "Invalid OAuth2 application.", validations=problems) if problems else None


def _app(request, store):
    a = _state(store)["apps"].get(request.match_info["id"])
    return a, (None if a else api_error(404, "OAuth2 application not found."))


def _name_taken(store, name, but=None):
    return any(a["name"] == name and a["id"] != but for a in _state(store)["apps"].values())


async def list_apps(request, store):
    st = _state(store)
    user_id = request.query.get("user_id")
    apps = [a for a in st["apps"].values() if not user_id or user_id in st["grants"].get(a["id"], set())]
    return json_response(apps)


async def create_app(request, store):
    req, err = read_json(request)
    if err is not None:
        return err
    err = _validate(req)
    if err is not None:
        return err
    if _name_taken(store, req["name"]):
        return api_error(409, "OAuth2 application with that name already exists.")
    app = {"id": new_id(), "name": req["name"], "callback_url": req["callback_url"],
           "icon": req.get("icon", ""), "endpoints": _endpoints(request.host)}
    _state(store)["apps"][app["id"]] = app
    return json_response(app, status=201)


async def get_app(request, store):
    a, err = _app(request, store)
    return err if err is not None else json_response(a)


async def put_app(request, store):
    a, err = _app(request, store)
    if err is not None:
        return err
    req, err = read_json(request)
    if err is not None:
        return err
    err = _validate(req)
    if err is not None:
        return err
    if _name_taken(store, req["name"], but=a["id"]):
        return api_error(409, "OAuth2 application with that name already exists.")
    a.update(name=req["name"], callback_url=req["callback_url"], icon=req.get("icon", ""))
    return json_response(a)


async def delete_app(request, store):
    a, err = _app(request, store)
    if err is not None:
        return err
    st = _state(store)
    del st["apps"][a["id"]]
    st["secrets"].pop(a["id"], None)
    return no_content()


async def list_secrets(request, store):
    a, err = _app(request, store)
    if err is not None:
        return err
    return json_response([{"id": s["id"], "last_used_at": s["last_used_at"],
                           "client_secret_truncated": s["full"][:6]}
                          for s in _state(store)["secrets"].get(a["id"], [])])


async def create_secret(request, store):
    a, err = _app(request, store)
    if err is not None:
        return err
    s = {"id": new_id(), "full": "vorla_" + secrets.token_urlsafe(24), "last_used_at": None}
    _state(store)["secrets"].setdefault(a["id"], []).append(s)
    return json_response({"id": s["id"], "client_secret_full": s["full"]}, status=201)


async def delete_secret(request, store):
    a, err = _app(request, store)
    if err is not None:
        return err
    lst = _state(store)["secrets"].get(a["id"], [])
    keep = [s for s in lst if s["id"] != request.match_info["secret"]]
    if len(keep) == len(lst):
        return api_error(404, "OAuth2 application secret not found.")
    _state(store)["secrets"][a["id"]] = keep
    return no_content()


async def revoke(request, store):
    client_id = request.query.get("client_id", "")
    if client_id not in _state(store)["apps"]:
        return api_error(404, "OAuth2 application not found.")
    _state(store)["grants"].pop(client_id, None)
    return no_content()

