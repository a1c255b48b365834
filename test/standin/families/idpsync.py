"""Identity-provider sync settings: group and role sync per organization
(/api/v2/organizations/{org}/settings/idpsync/...) and organization sync of
the deployment (/api/v2/settings/idpsync/...)."""

import re

from families import organizations as orgs_mod
from families.familystate import family_state, json_response, read_json, route
from store import api_error, authenticated

CLAIM_FIELDS = ["email", "groups", "roles", "sub"]
CLAIM_VALUES = {"groups": ["admins", "developers", "ops"], "roles": ["admin", "auditor"]}


def _state(store):
    return family_state(store, "idpsync", lambda: {
        "groups": {},  # org ID -> GroupSyncSettings
        "roles": {},   # org ID -> RoleSyncSettings
        "organization": {"field": "", "mapping": None, "organization_assign_default": True},
    })


def _group_settings(store, org_id):
    return _state(store)["groups"].setdefault(org_id, {
        "field": "", "mapping": None, "regex_filter": None, "auto_create_missing_groups": False,
        "legacy_group_name_mapping": None})


def _role_settings(store, org_id):
    return _state(store)["roles"].setdefault(org_id, {"field": "", "mapping": None})


def register(app, get_store):
    r = lambda h: route(get_store, authenticated(h))  # noqa: E731
    org = "/api/v2/organizations/{org}/settings/idpsync"
    app.router.add_get(org + "/groups", r(get_groups))
    app.router.add_patch(org + "/groups", r(patch_groups))
    app.router.add_patch(org + "/groups/config", r(patch_groups_config))
    app.router.add_patch(org + "/groups/mapping", r(patch_groups_mapping))
    app.router.add_get(org + "/roles", r(get_roles))
    app.router.add_patch(org + "/roles", r(patch_roles))
    app.router.add_patch(org + "/roles/config", r(patch_roles_config))
    app.router.add_patch(org + "/roles/mapping", r(patch_roles_mapping))
    app.router.add_get(org + "/available-fields", r(org_fields))
    app.router.add_get(org + "/field-values", r(org_field_values))
    site = "/api/v2/settings/idpsync"
    app.router.add_get(site + "/organization", r(get_organization))
    app.router.add_patch(site + "/organization", r(patch_organization))
    app.router.add_patch(site + "/organization/config", r(patch_organization_config))
    app.router.add_patch(site + "/organization/mapping", r(patch_organization_mapping))
    app.router.add_get(site + "/available-fields", r(fields))
    app.router.add_get(site + "/field-values", r(field_values))


def _check_mapping(value, key="mapping"):
    if value is None:
        return []
    if not isinstance(value, dict) or not all(isinstance(v, list) for v in value.values()):
        return [(key, "must be an object of lists")]
    return []


def _check_patch(req):
    problems = []
    for key in ("Add", "Remove"):
        entries = req.get(key)
        if entries is None:
            continue
        if not isinstance(entries, list) or not all(isinstance(e, dict) and "Given" in e and "Gets" in e
                                                      for e in entries):
            problems.append((key, "must be a list of {\"Given\", \"Gets\"} entries"))
    return problems


def _apply_patch(mapping, req):
    mapping = {k: list(v) for k, v in (mapping or {}).items()}
    for e in req.get("Add") or []:
        targets = mapping.setdefault(e["Given"], [])
        if e["Gets"] not in targets:
            targets.append(e["Gets"])
    for e in req.get("Remove") or []:
        targets = mapping.get(e["Given"], [])
        if e["Gets"] in targets:
            targets.remove(e["Gets"])
        if not targets:
            mapping.pop(e["Given"], None)
    return mapping


def _org(request, store):
    return orgs_mod.org_or_404(store, request.match_info["org"])


async def get_groups(request, store):
    org, err = _org(request, store)
    return err if err is not None else json_response(_group_settings(store, org["id"]))


async def patch_groups(request, store):
    org, err = _org(request, store)
    if err is not None:
        return err
    req, err = read_json(request)
    if err is not None:
        return err
    problems = _check_mapping(req.get("mapping"))
    if req.get("regex_filter") is not None:
        try:
            re.compile(req["regex_filter"])
        except (re.error, TypeError) as e:
            problems.append(("regex_filter", "invalid regular expression: %s" % e))
    if problems:
        return api_error(400, "Invalid group sync settings.", validations=problems)
    s = _group_settings(store, org["id"])
    s.update({"field": req.get("field", ""), "mapping": req.get("mapping"), "regex_filter": req.get("regex_filter"),
              "auto_create_missing_groups": bool(req.get("auto_create_missing_groups")),
              "legacy_group_name_mapping": req.get("legacy_group_name_mapping")})
    return json_response(s)


async def patch_groups_config(request, store):
    org, err = _org(request, store)
    if err is not None:
        return err
    req, err = read_json(request)
    if err is not None:
        return err
    s = _group_settings(store, org["id"])
    s.update({"field": req.get("field", ""), "regex_filter": req.get("regex_filter"),
              "auto_create_missing_groups": bool(req.get("auto_create_missing_groups"))})
    return json_response(s)


async def patch_groups_mapping(request, store):
    org, err = _org(request, store)
    if err is not None:
        return err
    req, err = read_json(request)
    if err is not None:
        return err
    problems = _check_patch(req)
    if problems:
        return api_error(400, "Invalid mapping patch.", validations=problems)
    s = _group_settings(store, org["id"])
    s["mapping"] = _apply_patch(s["mapping"], req)
    return json_response(s)


async def get_roles(request, store):
    org, err = _org(request, store)
    return err if err is not None else json_response(_role_settings(store, org["id"]))


async def patch_roles(request, store):
    org, err = _org(request, store)
    if err is not None:
        return err
    req, err = read_json(request)
    if err is not None:
        return err
    problems = _check_mapping(req.get("mapping"))
    if problems:
        return api_error(400, "Invalid role sync settings.", validations=problems)
    s = _role_settings(store, org["id"])
    s.update({"field": req.get("field", ""), "mapping": req.get("mapping")})
    return json_response(s)


async def patch_roles_config(request, store):
    org, err = _org(request, store)
    if err is not None:
        return err
    req, err = read_json(request)
    if err is not None:
        return err
    s = _role_settings(store, org["id"])
    s["field"] = req.get("field", "")
    return json_response(s)


async def patch_roles_mapping(request, store):
    org, err = _org(request, store)
    if err is not None:
        return err
    req, err = read_json(request)
    if err is not None:
        return err
    problems = _check_patch(req)
    if problems:
        return api_error(400, "Invalid mapping patch.", validations=problems)
    s = _role_settings(store, org["id"])
    s["mapping"] = _apply_patch(s["mapping"], req)
    return json_response(s)


async def get_organization(request, store):
    return json_response(_state(store)["organization"])


def _unknown_orgs(store, mapping):
    return [o for targets in (mapping or {}).values() for o in targets if o not in store.organizations]


async def patch_organization(request, store):
    req, err = read_json(request)
    if err is not None:
        return err
    problems = _check_mapping(req.get("mapping"))
    if problems:
        return api_error(400, "Invalid organization sync settings.", validations=problems)
    bad = _unknown_orgs(store, req.get("mapping"))
    if bad:
        return api_error(400, "Unknown organizations in mapping.", ", ".join(bad))
    s = _state(store)["organization"]
    s.update({"field": req.get("field", ""), "mapping": req.get("mapping"),
              "organization_assign_default": bool(req.get("organization_assign_default"))})
    return json_response(s)


async def patch_organization_config(request, store):
    req, err = read_json(request)
    if err is not None:
        return err
    s = _state(store)["organization"]
    s.update({"field": req.get("field", ""), "organization_assign_default": bool(req.get("assign_default"))})
    return json_response(s)


async def patch_organization_mapping(request, store):
    req, err = read_json(request)
    if err is not None:
        return err
    problems = _check_patch(req)
    if problems:
        return api_error(400, "Invalid mapping patch.", validations=problems)
    s = _state(store)["organization"]
    s["mapping"] = _apply_patch(s["mapping"], req)
    return json_response(s)


async def fields(request, store):
    return json_response(CLAIM_FIELDS)


async def org_fields(request, store):
    org, err = _org(request, store)
    return err if err is not None else json_response(CLAIM_FIELDS)


def _values(request):
    if "claimField" not in request.query:
        return api_error(400, "Query param \"claimField\" is required.")
    return json_response(CLAIM_VALUES.get(request.query["claimField"], []))


async def field_values(request, store):
    return _values(request)


async def org_field_values(request, store):
    org, err = _org(request, store)
    return err if err is not None else _values(request)
