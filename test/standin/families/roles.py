"""Roles: the site's built-in roles (/api/v2/users/roles) and each
organization's built-in and custom roles (/api/v2/organizations/{org}/members/roles).

Registered before the user and member routes, whose "{user}" segment would
otherwise take the word "roles"."""

from families.familystate import family_state, found_or_404, json_response, no_content, read_json, route
from store import api_error, authenticated

SITE_ROLES = [
    ("owner", "Owner"),
    ("member", "Member"),
    ("auditor", "Auditor"),
    ("template-admin", "Template Admin"),
    ("user-admin", "User Admin"),
]
ORG_ROLES = [
    ("organization-admin", "Organization Admin"),
    ("organization-member", "Organization Member"),
    ("organization-auditor", "Organization Auditor"),
    ("organization-template-admin", "Organization Template Admin"),
    ("organization-user-admin", "Organization User Admin"),
]


def _state(store):
    # org ID -> role name -> Role object
    return family_state(store, "roles", dict)


def custom_roles(store, org_id):
    return _state(store).setdefault(org_id, {})


def site_role_names():
    return [n for n, _ in SITE_ROLES]


def org_role_names(store, org_id):
    return [n for n, _ in ORG_ROLES] + sorted(custom_roles(store, org_id))


def slim_role(store, name, org_id=""):
    """The SlimRole of a role name (display name looked up where known)."""
    display = ""
    for n, d in (ORG_ROLES if org_id else SITE_ROLES):
        if n == name:
            display = d
    if org_id and name in custom_roles(store, org_id):
        display = custom_roles(store, org_id)[name]["display_name"]
    role = {"name": name, "display_name": display}
    if org_id:
        role["organization_id"] = org_id
    return role


def _builtin(name, display, org_id=""):
    role = {"name": name, "display_name": display, "site_permissions": [],
            "organization_permissions": [], "user_permissions": [],
            "assignable": True, "built_in": True}
    if org_id:
        role["organization_id"] = org_id
    return role


def register(app, get_store):
    app.router.add_get("/api/v2/users/roles", route(get_store, authenticated(list_site_roles)))
    base = "/api/v2/organizations/{org}/members/roles"
    app.router.add_get(base, route(get_store, authenticated(list_org_roles)))
    app.router.add_post(base, route(get_store, authenticated(create_role)))
    app.router.add_put(base, route(get_store, authenticated(update_role)))
    app.router.add_delete(base + "/{name}", route(get_store, authenticated(delete_role)))


def _org_or_404(request, store):
    ref = request.match_info["org"]
    return found_or_404(next((o for o in store.organizations.values() if ref in (o["id"], o["name"])), None))


async def list_site_roles(request, store):
    return json_response([_builtin(n, d) for n, d in SITE_ROLES])


async def list_org_roles(request, store):
    org, err = _org_or_404(request, store)
    if err is not None:
        return err
    roles = [_builtin(n, d, org["id"]) for n, d in ORG_ROLES]
    for role in custom_roles(store, org["id"]).values():
        roles.append(dict(role, assignable=True, built_in=False))
    return json_response(roles)


def _role_from(req, org_id):
    problems = []
    for key in ("site_permissions", "organization_permissions", "user_permissions"):
        perms = req.get(key)
        if perms is None:
            continue
        if not isinstance(perms, list):
            problems.append((key, "must be a list"))
            continue
        for p in perms:
            if not isinstance(p, dict) or not p.get("resource_type") or not p.get("action"):
                problems.append((key, "each permission needs a resource_type and an action"))
    if not req.get("name"):
        problems.append(("name", "Validation failed for tag \"required\" with value: \"\""))
    if problems:
        return None, api_error(400, "Invalid request body.", validations=problems)
    return {
        "name": req["name"],
        "organization_id": org_id,
        "display_name": req.get("display_name", ""),
        "site_permissions": req.get("site_permissions") or [],
        "organization_permissions": req.get("organization_permissions") or [],
        "user_permissions": req.get("user_permissions") or [],
    }, None


async def create_role(request, store):
    org, err = _org_or_404(request, store)
    if err is not None:
        return err
    req, err = read_json(request)
    if err is not None:
        return err
    role, err = _role_from(req, org["id"])
    if err is not None:
        return err
    roles = custom_roles(store, org["id"])
    if role["name"] in roles or role["name"] in [n for n, _ in ORG_ROLES]:
        return api_error(409, "Role already exists.", "A role named %r already exists." % role["name"])
    roles[role["name"]] = role
    return json_response(role)


async def update_role(request, store):
    org, err = _org_or_404(request, store)
    if err is not None:
        return err
    req, err = read_json(request)
    if err is not None:
        return err
    role, err = _role_from(req, org["id"])
    if err is not None:
        return err
    roles = custom_roles(store, org["id"])
    if role["name"] not in roles:
        return api_error(404, "Role not found.", "No custom role named %r." % role["name"])
    roles[role["name"]] = role
    return json_response(role)


async def delete_role(request, store):
    org, err = _org_or_404(request, store)
    if err is not None:
        return err
    roles = custom_roles(store, org["id"])
    name = request.match_info["name"]
    if name not in roles:
        return api_error(404, "Role not found.", "No custom role named %r." % name)
    del roles[name]
    return no_content()
