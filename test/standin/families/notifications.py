"""Notifications: settings, templates, dispatch methods and user preferences."""

from families.familystate import family_state, json_response, read_json, route
from store import api_error, authenticated, new_id, now

METHODS = ["smtp", "webhook"]


def _state(store):
    def init():
        templates = []
        for name, group in (("Workspace Deleted", "Workspace Events"),
                            ("User account suspended", "User Events")):
            templates.append({"id": new_id(), "name": name, "title_template": name + ": {{.Labels.name}}",
                              "body_template": "Hi {{.UserName}}", "actions": "[]", "group": group,
                              "method": "", "kind": "system", "enabled_by_default": True})
        return {"paused": False, "templates": templates, "prefs": {}}

    return family_state(store, "notifications", init)


def register(app, get_store):
    r = lambda h: route(get_store, authenticated(h))  # noqa: E731
    app.router.add_get("/api/v2/notifications/settings", r(get_settings))
    app.router.add_put("/api/v2/notifications/settings", r(put_settings))
    app.router.add_put("/api/v2/notifications/templates/{id}/method", r(put_method))
    app.router.add_get("/api/v2/notifications/templates/system", r(system_templates))
    app.router.add_get("/api/v2/notifications/dispatch-methods", r(dispatch_methods))
    app.router.add_get("/api/v2/users/{user}/notifications/preferences", r(get_prefs))
    app.router.add_put("/api/v2/users/{user}/notifications/preferences", r(put_prefs))


async def get_settings(request, store):
    return json_response({"notifier_paused": _state(store)["paused"]})


async def put_settings(request, store):
    req, err = read_json(request)
    if err is not None:
        return err
    st = _state(store)
    paused = bool(req.get("notifier_paused"))
    if paused == st["paused"]:
        return json_response({"notifier_paused": paused}, status=304)
    st["paused"] = paused
    return json_response({"notifier_paused": paused})


async def put_method(request, store):
    req, err = read_json(request)
    if err is not None:
        return err
    tmpl = next((t for t in _state(store)["templates"] if t["id"] == request.match_info["id"]), None)
    if tmpl is None:
        return api_error(404, "Notification template not found.")
    method = req.get("method", "")
    if method and method not in METHODS:
        return api_error(400, "Invalid request to update notification template method",
                         validations=[("method", "%r is not a valid method; %s are the available options"
                                       % (method, ", ".join(METHODS)))])
    if tmpl["method"] == method:
        return json_response({"message": "Notification template method unchanged."}, status=304)
    tmpl["method"] = method
    return json_response({"message": "Successfully updated notification template method."})


async def system_templates(request, store):
    return json_response(_state(store)["templates"])


async def dispatch_methods(request, store):
    return json_response({"available": METHODS, "default": "smtp"})


def _user(request, store):
    ref = request.match_info["user"]
    user = request["caller"] if ref == "me" else store.users.get(ref)
    return user, (None if user else api_error(404, "User not found."))


async def get_prefs(request, store):
    user, err = _user(request, store)
    if err is not None:
        return err
    return json_response(list(_state(store)["prefs"].get(user["id"], {}).values()))


async def put_prefs(request, store):
    user, err = _user(request, store)
    if err is not None:
        return err
    req, err = read_json(request)
    if err is not None:
        return err
    known = {t["id"] for t in _state(store)["templates"]}
    prefs = _state(store)["prefs"].setdefault(user["id"], {})
    for tid, disabled in (req.get("template_disabled_map") or {}).items():
        if tid not in known:
            return api_error(400, "Invalid request.", validations=[("template_disabled_map", tid)])
        prefs[tid] = {"id": tid, "disabled": bool(disabled), "updated_at": now()}
    return json_response(list(prefs.values()))
