"""Templates:
  GET   /api/v2/templates?q=...             GET /api/v2/templates/examples
  GET   /api/v2/organizations/{org}/templates[/{name}]
  POST  /api/v2/organizations/{org}/templates
  GET   /api/v2/organizations/{org}/templates/{name}/versions/{version}[/previous]
  GET|PATCH|DELETE /api/v2/templates/{id}   (PATCH answers 304 when nothing changes)
  GET|PATCH /api/v2/templates/{id}/acl      GET /api/v2/templates/{id}/acl/available
  GET|PATCH /api/v2/templates/{id}/versions GET /api/v2/templates/{id}/versions/{name}
  POST  /api/v2/templates/{id}/versions/archive
  GET   /api/v2/templates/{id}/daus?tz_offset=N

A template is made from a version of its organization whose import job has
succeeded and that belongs to no other template; the version becomes its
active version. Unless "disable_everyone_group_access" is set, the
organization's everyone group gets the role "use".
"""

import shlex

from families import groups as groups_mod
from families import organizations as orgs_mod
from families import provisionerjobs as jobs_mod
from families import templateversions as versions_mod
from families.familystate import NOT_FOUND, after_id, family_state, found_or_404, found_with_body, json_response, route
from store import api_error, authenticated, new_id, now

ALL_DAYS = ["monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"]
ROLES = ("", "admin", "use")
LEVELS = ("owner", "authenticated", "public")
# Settings a PATCH may change, with the request key and the stored key.
META_KEYS = [
    ("name", "name"), ("display_name", "display_name"), ("description", "description"), ("icon", "icon"),
    ("default_ttl_ms", "default_ttl_ms"), ("activity_bump_ms", "activity_bump_ms"),
    ("autostop_requirement", "autostop_requirement"), ("autostart_requirement", "autostart_requirement"),
    ("allow_user_autostart", "allow_user_autostart"), ("allow_user_autostop", "allow_user_autostop"),
    ("allow_user_cancel_workspace_jobs", "allow_user_cancel_workspace_jobs"),
    ("failure_ttl_ms", "failure_ttl_ms"), ("time_til_dormant_ms", "time_til_dormant_ms"),
    ("time_til_dormant_autodelete_ms", "time_til_dormant_autodelete_ms"),
    ("require_active_version", "require_active_version"), ("deprecation_message", "deprecation_message"),
    ("max_port_share_level", "max_port_share_level"),
]


def templates(store):
    # template ID -> stored template (the answer's keys but the organization's and the
    # deprecation flag, plus "user_acl" and "group_acl": ID -> role)
    return family_state(store, "templates", dict)


def view(store, t):
    org = store.organizations.get(t["organization_id"], {})
    return {
        "id": t["id"], "created_at": t["created_at"], "updated_at": t["updated_at"],
        "organization_id": t["organization_id"], "organization_name": org.get("name", ""),
        "organization_display_name": org.get("display_name", ""), "organization_icon": org.get("icon", ""),
        "name": t["name"], "display_name": t["display_name"], "provisioner": "terraform",
        "active_version_id": t["active_version_id"], "active_user_count": 0,
        "build_time_stats": {k: {"P50": None, "P95": None} for k in ("start", "stop", "delete")},
        "description": t["description"], "deprecated": bool(t["deprecation_message"]),
        "deprecation_message": t["deprecation_message"], "icon": t["icon"],
        "default_ttl_ms": t["default_ttl_ms"], "activity_bump_ms": t["activity_bump_ms"],
        "autostop_requirement": t["autostop_requirement"], "autostart_requirement": t["autostart_requirement"],
        "created_by_id": t["created_by_id"], "created_by_name": t["created_by_name"],
        "allow_user_autostart": t["allow_user_autostart"], "allow_user_autostop": t["allow_user_autostop"],
        "allow_user_cancel_workspace_jobs": t["allow_user_cancel_workspace_jobs"],
        "failure_ttl_ms": t["failure_ttl_ms"], "time_til_dormant_ms": t["time_til_dormant_ms"],
        "time_til_dormant_autodelete_ms": t["time_til_dormant_autodelete_ms"],
        "require_active_version": t["require_active_version"], "max_port_share_level": t["max_port_share_level"],
    }


def template_or_404(store, tid):
    return found_or_404(templates(store).get(tid))


def _by_name(store, org_id, name):
    for t in templates(store).values():
        if t["organization_id"] == org_id and t["name"] == name:
            return t
    return None


def register(app, get_store):
    r = lambda h: route(get_store, authenticated(h))  # noqa: E731
    app.router.add_get("/api/v2/templates", r(list_templates))
    app.router.add_get("/api/v2/templates/examples", r(examples))
    org = "/api/v2/organizations/{org}/templates"
    app.router.add_get(org, r(list_org_templates))
    app.router.add_post(org, r(create_template))
    app.router.add_get(org + "/{name}", r(template_by_name))
    app.router.add_get(org + "/{name}/versions/{version}", r(org_version_by_name))
    app.router.add_get(org + "/{name}/versions/{version}/previous", r(org_previous_version))
    base = "/api/v2/templates/{id}"
    app.router.add_get(base, r(get_template))
    app.router.add_patch(base, r(patch_template))
    app.router.add_delete(base, r(delete_template))
    app.router.add_get(base + "/acl", r(get_acl))
    app.router.add_patch(base + "/acl", r(patch_acl))
    app.router.add_get(base + "/acl/available", r(acl_available))
    app.router.add_get(base + "/versions", r(list_versions))
    app.router.add_patch(base + "/versions", r(set_active_version))
    app.router.add_post(base + "/versions/archive", r(archive_versions))
    app.router.add_get(base + "/versions/{name}", r(version_by_name))
    app.router.add_get(base + "/daus", r(daus))


def _problems_of_durations(req, keys):
    out = []
    for k in keys:
        v = req.get(k)
        if v is not None and (not isinstance(v, int) or isinstance(v, bool) or v < 0):
            out.append((k, "must be a non-negative integer of milliseconds"))
    return out


def _requirement_problems(req):
    out = []
    for k in ("autostop_requirement", "autostart_requirement"):
        v = req.get(k)
        if v is None:
            continue
        days = v.get("days_of_week") if isinstance(v, dict) else None
        if not isinstance(v, dict) or (days is not None and (not isinstance(days, list) or
                                                             any(d not in ALL_DAYS for d in days))):
            out.append((k, "days_of_week must be weekday names"))
    return out


async def create_template(request, store):
    org, req, err = found_with_body(request, store, orgs_mod.org_or_404, "org")
    if err is not None:
        return err
    problems = []
    name = req.get("name", "")
    if not name:
        problems.append(("name", "Validation failed for tag \"required\" with value: \"\""))
    problems += _problems_of_durations(req, ("default_ttl_ms", "activity_bump_ms", "failure_ttl_ms",
                                             "dormant_ttl_ms", "delete_ttl_ms"))
    problems += _requirement_problems(req)
    if req.get("max_port_share_level") not in (None,) + LEVELS:
        problems.append(("max_port_share_level", "must be owner, authenticated or public"))
    if problems:
        return api_error(400, "Invalid request body.", validations=problems)
    if _by_name(store, org["id"], name):
        return api_error(409, "Template with name \"%s\" already exists." % name,
                         validations=[("name", "This value is already in use and should be unique.")])
    v = versions_mod.versions(store).get(req.get("template_version_id", ""))
    if v is None or v["organization_id"] != org["id"]:
        return api_error(404, "Template version \"%s\" not found." % req.get("template_version_id", ""),
                         validations=[("template_version_id", "Template version does not exist")])
    if v["template_id"]:
        return api_error(409, "Template version %s is already part of a template." % v["id"])
    if jobs_mod.job_status(versions_mod.job_of(store, v)) != "succeeded":
        return api_error(400, "Template version %s has not finished importing successfully." % v["id"])
    caller = request["caller"]
    t_now = now()
    autostop = req.get("autostop_requirement") or {}
    autostart = req.get("autostart_requirement") or {}

    def given(key, default):
        return req[key] if req.get(key) is not None else default

    t = {
        "id": new_id(), "created_at": t_now, "updated_at": t_now, "organization_id": org["id"], "name": name,
        "display_name": req.get("display_name", ""), "description": req.get("description", ""),
        "icon": req.get("icon", ""), "active_version_id": v["id"], "deprecation_message": "",
        "default_ttl_ms": given("default_ttl_ms", 0), "activity_bump_ms": given("activity_bump_ms", 3600000),
        "autostop_requirement": {"days_of_week": autostop.get("days_of_week") or [],
                                 "weeks": autostop.get("weeks") or 1},
        "autostart_requirement": {"days_of_week": autostart.get("days_of_week") or list(ALL_DAYS)},
        "created_by_id": caller["id"], "created_by_name": caller["username"],
        "allow_user_autostart": given("allow_user_autostart", True),
        "allow_user_autostop": given("allow_user_autostop", True),
        "allow_user_cancel_workspace_jobs": given("allow_user_cancel_workspace_jobs", True),
        "failure_ttl_ms": given("failure_ttl_ms", 0), "time_til_dormant_ms": given("dormant_ttl_ms", 0),
        "time_til_dormant_autodelete_ms": given("delete_ttl_ms", 0),
        "require_active_version": bool(req.get("require_active_version", False)),
        "max_port_share_level": given("max_port_share_level", "owner"),
        "user_acl": {}, "group_acl": {} if req.get("disable_everyone_group_access") else {org["id"]: "use"},
    }
    templates(store)[t["id"]] = t
    v["template_id"] = t["id"]
    return json_response(view(store, t), status=201)


def _matches(store, t, terms):
    for term in terms:
        key, sep, value = term.partition(":")
        if not sep:
            if term.lower() not in t["name"].lower():
                return False
        elif key == "organization":
            org = orgs_mod.find_org(store, value)
            if org is None or org["id"] != t["organization_id"]:
                return False
        elif key == "exact_name":
            if t["name"] != value:
                return False
        elif key == "name":
            if value.lower() not in t["name"].lower():
                return False
        elif key == "deprecated":
            if bool(t["deprecation_message"]) != (value == "true"):
                return False
    return True


async def list_templates(request, store):
    try:
        terms = shlex.split(request.query.get("q", ""))
    except ValueError:
        return api_error(400, "Invalid search query.")
    out = [view(store, t) for t in sorted(templates(store).values(), key=lambda t: t["name"])
           if _matches(store, t, terms)]
    return json_response(out)


async def list_org_templates(request, store):
    org, err = orgs_mod.org_or_404(store, request.match_info["org"])
    if err is not None:
        return err
    return json_response([view(store, t) for t in sorted(templates(store).values(), key=lambda t: t["name"])
                          if t["organization_id"] == org["id"]])


async def template_by_name(request, store):
    org, err = orgs_mod.org_or_404(store, request.match_info["org"])
    if err is not None:
        return err
    t = _by_name(store, org["id"], request.match_info["name"])
    return json_response(view(store, t)) if t else api_error(404, NOT_FOUND)


def _template_versions(store, t):
    return sorted((v for v in versions_mod.versions(store).values() if v["template_id"] == t["id"]),
                  key=lambda v: v["seq"])


async def _org_version(request, store, previous):
    org, err = orgs_mod.org_or_404(store, request.match_info["org"])
    if err is not None:
        return err
    t = _by_name(store, org["id"], request.match_info["name"])
    if t is None:
        return api_error(404, NOT_FOUND)
    vs = _template_versions(store, t)
    for i, v in enumerate(vs):
        if v["name"] == request.match_info["version"]:
            if not previous:
                return json_response(versions_mod.view(store, v))
            if i == 0:
                return api_error(404, NOT_FOUND)
            return json_response(versions_mod.view(store, vs[i - 1]))
    return api_error(404, NOT_FOUND)


async def org_version_by_name(request, store):
    return await _org_version(request, store, False)


async def org_previous_version(request, store):
    return await _org_version(request, store, True)


async def get_template(request, store):
    t, err = template_or_404(store, request.match_info["id"])
    return err if err is not None else json_response(view(store, t))


async def patch_template(request, store):
    t, req, err = found_with_body(request, store, template_or_404)
    if err is not None:
        return err
    problems = _problems_of_durations(req, ("default_ttl_ms", "activity_bump_ms", "failure_ttl_ms",
                                            "time_til_dormant_ms", "time_til_dormant_autodelete_ms"))
    problems += _requirement_problems(req)
    if req.get("max_port_share_level") not in (None,) + LEVELS:
        problems.append(("max_port_share_level", "must be owner, authenticated or public"))
    if problems:
        return api_error(400, "Invalid request body.", validations=problems)
    name = req.get("name")
    if name and name != t["name"] and _by_name(store, t["organization_id"], name):
        return api_error(409, "Template with name \"%s\" already exists." % name)
    before = dict(t, user_acl=dict(t["user_acl"]), group_acl=dict(t["group_acl"]))
    for key, stored in META_KEYS:
        if key not in req or req[key] is None:
            continue
        value = req[key]
        if key == "autostop_requirement":
            value = {"days_of_week": value.get("days_of_week") or [], "weeks": value.get("weeks") or 1}
        elif key == "autostart_requirement":
            value = {"days_of_week": value.get("days_of_week") or []}
        t[stored] = value
    if req.get("disable_everyone_group_access"):
        t["group_acl"].pop(t["organization_id"], None)
    if t == before:
        return web_not_modified()
    t["updated_at"] = now()
    return json_response(view(store, t))


def web_not_modified():
    from aiohttp import web
    return web.Response(status=304)


async def delete_template(request, store):
    t, err = template_or_404(store, request.match_info["id"])
    if err is not None:
        return err
    for v in versions_mod.versions(store).values():
        if v["template_id"] == t["id"]:
            v["template_id"] = None
            v["archived"] = True
    del templates(store)[t["id"]]
    return json_response({"message": "Template has been deleted!"})


def _acl_view(store, t):
    users = []
    for uid, role in sorted(t["user_acl"].items()):
        u = store.users.get(uid)
        if u is not None:
            users.append(dict(u, role=role))
    groups = []
    views = {g["id"]: g for g in groups_mod._all(store)}
    for gid, role in sorted(t["group_acl"].items()):
        if gid in views:
            groups.append(dict(groups_mod._view(store, views[gid]), role=role))
    return {"users": users, "group": groups}


async def get_acl(request, store):
    t, err = template_or_404(store, request.match_info["id"])
    return err if err is not None else json_response(_acl_view(store, t))


async def patch_acl(request, store):
    t, req, err = found_with_body(request, store, template_or_404)
    if err is not None:
        return err
    group_ids = {g["id"] for g in groups_mod._all(store) if g["organization_id"] == t["organization_id"]}
    problems = []
    for key, known in (("user_perms", store.users), ("group_perms", group_ids)):
        perms = req.get(key) or {}
        if not isinstance(perms, dict):
            problems.append((key, "must be an object of IDs to roles"))
            continue
        for ref, role in perms.items():
            if role not in ROLES:
                problems.append((key, "role %r is not admin or use" % role))
            elif ref not in known:
                problems.append((key, "%s %s does not exist" % ("user" if key == "user_perms" else "group", ref)))
    if problems:
        return api_error(400, "Invalid request to update template metadata!", validations=problems)
    for key, acl in (("user_perms", t["user_acl"]), ("group_perms", t["group_acl"])):
        for ref, role in (req.get(key) or {}).items():
            if role:
                acl[ref] = role
            else:
                acl.pop(ref, None)
    return json_response({"message": "Successfully updated template ACL list."})


async def acl_available(request, store):
    t, err = template_or_404(store, request.match_info["id"])
    if err is not None:
        return err
    keys = ("id", "username", "avatar_url", "name", "email", "created_at", "updated_at", "last_seen_at",
            "status", "login_type", "theme_preference")
    members = orgs_mod.members_of(store, t["organization_id"])
    users = [{k: u[k] for k in keys} for u in members]
    groups = [groups_mod._view(store, g) for g in groups_mod._all(store)
              if g["organization_id"] == t["organization_id"]]
    return json_response({"users": users, "groups": groups})


async def list_versions(request, store):
    t, err = template_or_404(store, request.match_info["id"])
    if err is not None:
        return err
    vs = _template_versions(store, t)
    if request.query.get("include_archived") != "true":
        vs = [v for v in vs if not v["archived"]]
    vs, err = after_id(request, vs, "Record at \"after_id\" does not exist.")
    if err is not None:
        return err
    try:
        offset = int(request.query.get("offset", "0"))
        limit = int(request.query.get("limit", "0"))
    except ValueError:
        return api_error(400, "Query parameters have invalid values.")
    vs = vs[offset:]
    if limit > 0:
        vs = vs[:limit]
    return json_response([versions_mod.view(store, v) for v in vs])


async def set_active_version(request, store):
    t, req, err = found_with_body(request, store, template_or_404)
    if err is not None:
        return err
    v = versions_mod.versions(store).get(req.get("id", ""))
    if v is None or v["template_id"] != t["id"]:
        return api_error(400, "Template version does not belong to the template.",
                         validations=[("id", "Template version must belong to this template")])
    if jobs_mod.job_status(versions_mod.job_of(store, v)) != "succeeded":
        return api_error(400, "The provided template version has not finished importing successfully.")
    if v["archived"]:
        return api_error(400, "The provided template version is archived.")
    t["active_version_id"] = v["id"]
    t["updated_at"] = now()
    return json_response({"message": "Updated the active template version!"})


async def version_by_name(request, store):
    t, err = template_or_404(store, request.match_info["id"])
    if err is not None:
        return err
    for v in _template_versions(store, t):
        if v["name"] == request.match_info["name"]:
            return json_response(versions_mod.view(store, v))
    return api_error(404, NOT_FOUND)


async def archive_versions(request, store):
    t, req, err = found_with_body(request, store, template_or_404)
    if err is not None:
        return err
    archived = []
    for v in _template_versions(store, t):
        if v["archived"] or v["id"] == t["active_version_id"]:
            continue
        status = jobs_mod.job_status(versions_mod.job_of(store, v))
        if status in ("failed", "canceled") or (req.get("all") and status == "succeeded"):
            v["archived"] = True
            archived.append(v["id"])
    return json_response({"template_id": t["id"], "archived_ids": archived})


async def daus(request, store):
    t, err = template_or_404(store, request.match_info["id"])
    if err is not None:
        return err
    try:
        offset = int(request.query.get("tz_offset", "0"))
    except ValueError:
        return api_error(400, "Query param \"tz_offset\" must be an integer.")
    return json_response({"entries": [], "tz_hour_offset": offset})


async def examples(request, store):
    return json_response([{
        "id": "docker", "url": "https://example.invalid/templates/docker", "name": "Docker Containers",
        "description": "Develop inside Docker containers", "icon": "/icon/docker.png",
        "tags": ["docker", "container"], "markdown": "# Docker\n",
    }])
