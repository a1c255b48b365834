"""Workspace proxies (/api/v2/workspaceproxies[/{name-or-id}]) and the
deployment's regions (/api/v2/regions), whose first is the primary one."""

import secrets

from families.familystate import family_state, json_response, read_json, route
from store import api_error, authenticated, new_id, now

PRIMARY_REGION_ID = "00000000-0000-4000-8000-0000000000aa"


def _proxies(store):
    # proxy ID -> WorkspaceProxy object (and "token")
    return family_state(store, "workspace_proxies", dict)


def _public(p):
    return {k: v for k, v in p.items() if k != "token"}


def _new_token(p):
    p["token"] = "%s:%s" % (p["id"], secrets.token_urlsafe(24))
    return p["token"]


def register(app, get_store):
    r = lambda h: route(get_store, authenticated(h))  # noqa: E731
    app.router.add_post("/api/v2/workspaceproxies", r(create_proxy))
    app.router.add_get("/api/v2/workspaceproxies", r(list_proxies))
    app.router.add_get("/api/v2/workspaceproxies/{proxy}", r(get_proxy))
    app.router.add_patch("/api/v2/workspaceproxies/{proxy}", r(patch_proxy))
    app.router.add_delete("/api/v2/workspaceproxies/{proxy}", r(delete_proxy))
    app.router.add_get("/api/v2/regions", r(regions))


def _find(store, ref):
    for p in _proxies(store).values():
        if ref in (p["id"], p["name"]):
            return p
    return None


def _problems(req, keys):
    problems = [(k, "must be a text") for k in keys if k in req and not isinstance(req[k], str)]
    if not req.get("name"):
        problems.append(("name", "Validation failed for tag \"required\" with value: \"\""))
    return problems


async def create_proxy(request, store):
    req, err = read_json(request)
    if err is not None:
        return err
    problems = _problems(req, ("name", "display_name", "icon"))
    if problems:
        return api_error(400, "Invalid workspace proxy.", validations=problems)
    if _find(store, req["name"]) or req["name"] == "primary":
        return api_error(409, "Workspace proxy with name %r already exists." % req["name"])
    t = now()
    p = {
        "id": new_id(), "name": req["name"], "display_name": req.get("display_name") or req["name"],
        "icon_url": req.get("icon") or "/emojis/1f5fa.png", "healthy": False, "path_app_url": "",
        "wildcard_hostname": "", "derp_enabled": True, "derp_only": False,
        "status": {"status": "unregistered", "report": {"errors": [], "warnings": []}, "checked_at": t},
        "created_at": t, "updated_at": t, "deleted": False, "version": "",
    }
    token = _new_token(p)
    _proxies(store)[p["id"]] = p
    return json_response({"proxy": _public(p), "proxy_token": token}, status=201)


async def list_proxies(request, store):
    return json_response({"regions": [_public(p) for p in _proxies(store).values()]})


async def get_proxy(request, store):
    p = _find(store, request.match_info["proxy"])
    if p is None:
        return api_error(404, "Resource not found or you do not have access to this resource")
    return json_response(_public(p))


async def patch_proxy(request, store):
    p = _find(store, request.match_info["proxy"])
    if p is None:
        return api_error(404, "Resource not found or you do not have access to this resource")
    req, err = read_json(request)
    if err is not None:
        return err
    problems = _problems(req, ("name", "display_name", "icon"))
    if req.get("id") not in (None, p["id"]):
        problems.append(("id", "does not match the proxy in the path"))
    if problems:
        return api_error(400, "Invalid workspace proxy.", validations=problems)
    other = _find(store, req["name"])
    if other is not None and other is not p:
        return api_error(409, "Workspace proxy with name %r already exists." % req["name"])
    p["name"] = req["name"]
    p["display_name"] = req.get("display_name", "")
    p["icon_url"] = req.get("icon", "")
    p["updated_at"] = now()
    token = _new_token(p) if req.get("regenerate_token") else ""
    return json_response({"proxy": _public(p), "proxy_token": token})


async def delete_proxy(request, store):
    p = _find(store, request.match_info["proxy"])
    if p is None:
        return api_error(404, "Resource not found or you do not have access to this resource")
    del _proxies(store)[p["id"]]
    return json_response({"message": "Proxy has been deleted!"})


async def regions(request, store):
    primary = {"id": PRIMARY_REGION_ID, "name": "primary", "display_name": "Default", "icon_url": "/emojis/1f3e1.png",
               "healthy": True, "path_app_url": "http://%s" % request.host, "wildcard_hostname": ""}
    out = [primary]
    for p in _proxies(store).values():
        out.append({k: p[k] for k in primary})
    return json_response({"regions": out})
