"""External authentication: /api/v2/external-auth..."""

import secrets

from families.familystate import family_state, json_response, no_content, read_json, route
from store import api_error, authenticated, now

PROVIDERS = {
    "github": {"id": "github", "type": "github", "device": True, "display_name": "GitHub",
               "display_icon": "/icon/github.svg", "allow_refresh": True, "allow_validate": True},
    "gitlab": {"id": "gitlab", "type": "gitlab", "device": False, "display_name": "GitLab",
               "display_icon": "/icon/gitlab.svg", "allow_refresh": True, "allow_validate": False},
}


def _state(store):
    return family_state(store, "externalauth", lambda: {"links": {}, "devices": {}})


def register(app, get_store):
    r = lambda h: route(get_store, authenticated(h))  # noqa: E731
    app.router.add_get("/api/v2/external-auth", r(list_auths))
    app.router.add_get("/api/v2/external-auth/{id}", r(get_auth))
    app.router.add_delete("/api/v2/external-auth/{id}", r(unlink))
    app.router.add_get("/api/v2/external-auth/{id}/device", r(get_device))
    app.router.add_post("/api/v2/external-auth/{id}/device", r(exchange))


def _provider(request):
    p = PROVIDERS.get(request.match_info["id"])
    return p, (None if p else api_error(404, "External auth provider not found."))


def _key(request, provider):
    return (request["caller"]["id"], provider["id"])


async def get_auth(request, store):
    p, err = _provider(request)
    if err is not None:
        return err
    linked = _key(request, p) in _state(store)["links"]
    user = {"id": 4711, "login": request["caller"]["username"], "avatar_url": "", "profile_url": "",
            "name": request["caller"]["name"]} if linked else None
    return json_response({"authenticated": linked, "device": p["device"], "display_name": p["display_name"],
                          "user": user, "app_installable": False, "installations": [], "app_install_url": ""})


async def unlink(request, store):
    p, err = _provider(request)
    if err is not None:
        return err
    if _state(store)["links"].pop(_key(request, p), None) is None:
        return api_error(404, "External auth link not found.")
    return json_response({"message": "Successfully deleted external auth link."})


async def get_device(request, store):
    p, err = _provider(request)
    if err is not None:
        return err
    if not p["device"]:
        return api_error(400, "Device flow is not enabled for this provider.")
    code = secrets.token_hex(10)
    _state(store)["devices"][code] = _key(request, p)
    return json_response({"device_code": code, "user_code": secrets.token_hex(4).upper(),
                          "verification_uri": "https://github.com/login/device", "expires_in": 900,
                          "interval": 5})


async def exchange(request, store):
    p, err = _provider(request)
    if err is not None:
        return err
    req, err = read_json(request)
    if err is not None:
        return err
    st = _state(store)
    if st["devices"].pop(req.get("device_code", ""), None) != _key(request, p):
        return api_error(400, "Failed to exchange device code.", "The device code is unknown or expired.")
    t = now()
    st["links"][_key(request, p)] = {"provider_id": p["id"], "created_at": t, "updated_at": t,
                                     "has_refresh_token": True, "expires": t, "authenticated": True,
                                     "validate_error": ""}
    return no_content()


async def list_auths(request, store):
    caller = request["caller"]["id"]
    links = [link for (uid, _), link in _state(store)["links"].items() if uid == caller]
    return json_response({"providers": list(PROVIDERS.values()), "links": links})
