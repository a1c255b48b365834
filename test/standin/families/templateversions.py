"""Template versions and their dry runs:
  POST  /api/v2/organizations/{org}/templateversions
  GET   /api/v2/organizations/{org}/templates/{template}/versions/{name}[/previous]
  GET   /api/v2/templateversions/{id}            PATCH the same (name, message)
  PATCH /api/v2/templateversions/{id}/cancel
  GET   /api/v2/templateversions/{id}/rich-parameters | external-auth | variables
  GET   /api/v2/templateversions/{id}/logs       (WebSocket with "follow")
  POST  /api/v2/templateversions/{id}/dry-run
  GET   /api/v2/templateversions/{id}/dry-run/{job}[/matched-provisioners]
  PATCH /api/v2/templateversions/{id}/dry-run/{job}/cancel
  GET   /api/v2/templateversions/{id}/dry-run/{job}/logs  (WebSocket with "follow")
  POST  /api/v2/templateversions/{id}/archive | unarchive

Creating a version starts its import job (provisionerjobs.py: a time line
of log lines, then "succeeded", or "failed" under the test controls). The
import finds the variables of the controls; a required one without a value
in "user_variable_values" and without a default fails the job with the
error code "REQUIRED_TEMPLATE_VARIABLES".
"""

import re
import uuid

from families import organizations as orgs_mod
from families import provisionerjobs as jobs_mod
from families.familystate import NOT_FOUND, family_state, found_or_404, found_with_body, json_response, route
from store import api_error, authenticated, now

NAME_RE = re.compile(r"^[a-zA-Z0-9]+(?:[_.-]{1}[a-zA-Z0-9]+)*$")
ZERO = "00000000-0000-0000-0000-000000000000"


def versions(store):
    # version ID -> {"id", "template_id" (None until attached), "organization_id", "created_at",
    #                "updated_at", "name", "message", "job_id", "readme", "created_by", "archived",
    #                "variables", "file_id", "seq"}
    return family_state(store, "template_versions", dict)


def _dry_runs(store):
    # job ID -> version ID
    return family_state(store, "template_version_dry_runs", dict)


def view(store, v):
    job = jobs_mod.find_job(store, v["job_id"])
    out = {"id": v["id"]}
    if v["template_id"]:
        out["template_id"] = v["template_id"]
    out.update({
        "organization_id": v["organization_id"], "created_at": v["created_at"], "updated_at": v["updated_at"],
        "name": v["name"], "message": v["message"], "job": jobs_mod.job_view(job), "readme": v["readme"],
        "created_by": v["created_by"], "archived": v["archived"],
        "matched_provisioners": jobs_mod.matched_provisioners(v["organization_id"]),
    })
    return out


def job_of(store, v):
    return jobs_mod.find_job(store, v["job_id"])


def version_or_404(store, vid):
    return found_or_404(versions(store).get(vid))


def register(app, get_store):
    r = lambda h: route(get_store, authenticated(h))  # noqa: E731
    app.router.add_post("/api/v2/organizations/{org}/templateversions", r(create_version))
    base = "/api/v2/templateversions/{id}"
    app.router.add_get(base, r(get_version))
    app.router.add_patch(base, r(patch_version))
    app.router.add_patch(base + "/cancel", r(cancel_version))
    app.router.add_get(base + "/rich-parameters", r(rich_parameters))
    app.router.add_get(base + "/external-auth", r(external_auth))
    app.router.add_get(base + "/variables", r(variables))
    # The log streams authenticate by cookie, checked by the stream itself.
    app.router.add_get(base + "/logs", route(get_store, version_logs))
    app.router.add_post(base + "/dry-run", r(create_dry_run))
    app.router.add_get(base + "/dry-run/{job}", r(get_dry_run))
    app.router.add_get(base + "/dry-run/{job}/matched-provisioners", r(dry_run_matched))
    app.router.add_patch(base + "/dry-run/{job}/cancel", r(cancel_dry_run))
    app.router.add_get(base + "/dry-run/{job}/logs", route(get_store, dry_run_logs))
    app.router.add_post(base + "/archive", r(archive_version))
    app.router.add_post(base + "/unarchive", r(unarchive_version))


def _import_variables(store, given):
    """The variables the import finds, with the given values; the error of a
    required variable left without a value."""
    values = {}
    for vv in given or []:
        if isinstance(vv, dict) and isinstance(vv.get("name"), str):
            values[vv["name"]] = str(vv.get("value", ""))
    found, missing = [], []
    for var in jobs_mod.settings(store)["variables"]:
        value = values.get(var["name"], "")
        required = bool(var.get("required", False))
        default = var.get("default_value", "")
        if required and not value and not default:
            missing.append(var["name"])
        found.append({"name": var["name"], "description": var.get("description", ""),
                      "type": var.get("type", "string"), "value": value, "default_value": default,
                      "required": required, "sensitive": bool(var.get("sensitive", False))})
    return found, missing


async def create_version(request, store):
    org, req, err = found_with_body(request, store, orgs_mod.org_or_404, "org")
    if err is not None:
        return err
    problems = []
    name = req.get("name", "")
    if name and (len(name) > 64 or not NAME_RE.match(name)):
        problems.append(("name", "Validation failed for tag \"template_version_name\" with value: %r" % name))
    if req.get("storage_method") != "file":
        problems.append(("storage_method", "Validation failed for tag \"oneof\" with value: %r"
                         % req.get("storage_method")))
    if req.get("provisioner") not in ("terraform", "echo"):
        problems.append(("provisioner", "Validation failed for tag \"oneof\" with value: %r"
                         % req.get("provisioner")))
    file_id = req.get("file_id", ZERO)
    if file_id in ("", ZERO) and not req.get("example_id"):
        problems.append(("file_id", "Validation failed for tag \"required_without\" with value: \"\""))
    tags = req.get("tags")
    if tags is not None and (not isinstance(tags, dict) or not all(isinstance(x, str) for x in tags.values())):
        problems.append(("tags", "must be an object of texts"))
    if problems:
        return api_error(400, "Invalid request body.", validations=problems)
    template_id = req.get("template_id") or ZERO
    if template_id != ZERO:
        from families import templates as templates_mod
        t = templates_mod.templates(store).get(template_id)
        if t is None or t["organization_id"] != org["id"]:
            return api_error(404, "Template does not exist.")
    else:
        template_id = None
    for v in versions(store).values():
        if name and v["template_id"] and v["template_id"] == template_id and v["name"] == name:
            return api_error(409, "A version with that name already exists for this template.",
                             validations=[("name", "Version name must be unique within a template")])
    found, missing = _import_variables(store, req.get("user_variable_values"))
    vid = str(uuid.uuid4())
    fail, code = "", ""
    if missing:
        fail = "required template variables need values: %s" % ", ".join(missing)
        code = "REQUIRED_TEMPLATE_VARIABLES"
    job = jobs_mod.new_job(store, org["id"], "template_version_import", {"template_version_id": vid},
                           file_id if file_id else ZERO, tags, fail=fail, error_code=code)
    caller = request["caller"]
    t = now()
    v = {"id": vid, "template_id": template_id, "organization_id": org["id"], "created_at": t, "updated_at": t,
         "name": name or ("standin-%s" % vid[:8]), "message": req.get("message", ""), "job_id": job["id"],
         "readme": "", "archived": False, "variables": found, "file_id": file_id,
         "created_by": {"id": caller["id"], "username": caller["username"], "avatar_url": caller["avatar_url"]},
         "seq": len(versions(store))}
    versions(store)[vid] = v
    return json_response(view(store, v), status=201)


async def get_version(request, store):
    v, err = version_or_404(store, request.match_info["id"])
    return err if err is not None else json_response(view(store, v))


async def patch_version(request, store):
    v, req, err = found_with_body(request, store, version_or_404)
    if err is not None:
        return err
    name = req.get("name", "")
    if name and (len(name) > 64 or not NAME_RE.match(name)):
        return api_error(400, "Invalid request body.",
                         validations=[("name", "Validation failed for tag \"template_version_name\"")])
    if name and name != v["name"] and v["template_id"]:
        for o in versions(store).values():
            if o["template_id"] == v["template_id"] and o["name"] == name:
                return api_error(409, "A version with that name already exists for this template.")
    if name:
        v["name"] = name
    if req.get("message") is not None:
        v["message"] = req["message"]
    v["updated_at"] = now()
    return json_response(view(store, v))


async def cancel_version(request, store):
    v, err = version_or_404(store, request.match_info["id"])
    if err is not None:
        return err
    if not jobs_mod.cancel(job_of(store, v)):
        return api_error(412, "Job has already completed.")
    return json_response({"message": "Job has been marked as canceled..."})


async def rich_parameters(request, store):
    v, err = version_or_404(store, request.match_info["id"])
    if err is not None:
        return err
    return json_response([])


async def external_auth(request, store):
    v, err = version_or_404(store, request.match_info["id"])
    if err is not None:
        return err
    return json_response([])


async def variables(request, store):
    v, err = version_or_404(store, request.match_info["id"])
    if err is not None:
        return err
    if jobs_mod.active(job_of(store, v)):
        return api_error(400, "Template version job has not finished")
    return json_response(v["variables"])


async def version_logs(request, store):
    v = versions(store).get(request.match_info["id"])
    if v is None:
        return api_error(404, NOT_FOUND)
    return await jobs_mod.stream_logs(request, store, job_of(store, v))


async def create_dry_run(request, store):
    v, req, err = found_with_body(request, store, version_or_404)
    if err is not None:
        return err
    if jobs_mod.job_status(job_of(store, v)) != "succeeded":
        return api_error(400, "Template version import job hasn't successfully completed")
    job = jobs_mod.new_job(store, v["organization_id"], "template_version_dry_run",
                           {"template_version_id": v["id"]}, v["file_id"], job_of(store, v)["tags"])
    _dry_runs(store)[job["id"]] = v["id"]
    return json_response(jobs_mod.job_view(job), status=201)


def _dry_run_or_404(store, request):
    v = versions(store).get(request.match_info["id"])
    job_id = request.match_info["job"]
    if v is None or _dry_runs(store).get(job_id) != v["id"]:
        return None, api_error(404, NOT_FOUND)
    return jobs_mod.find_job(store, job_id), None


async def get_dry_run(request, store):
    job, err = _dry_run_or_404(store, request)
    return err if err is not None else json_response(jobs_mod.job_view(job))


async def dry_run_matched(request, store):
    job, err = _dry_run_or_404(store, request)
    return err if err is not None else json_response(jobs_mod.matched_provisioners(job["org"]))


async def cancel_dry_run(request, store):
    job, err = _dry_run_or_404(store, request)
    if err is not None:
        return err
    if not jobs_mod.cancel(job):
        return api_error(412, "Job has already completed.")
    return json_response({"message": "Job has been marked as canceled..."})


async def dry_run_logs(request, store):
    job, err = _dry_run_or_404(store, request)
    if err is not None:
        return err
    return await jobs_mod.stream_logs(request, store, job)


async def _set_archived(request, store, archived):
    v, err = version_or_404(store, request.match_info["id"])
    if err is not None:
        return err
    if archived and v["template_id"]:
        from families import templates as templates_mod
        t = templates_mod.templates(store).get(v["template_id"])
        if t is not None and t["active_version_id"] == v["id"]:
            return api_error(400, "You cannot archive the active version of a template.")
    v["archived"] = archived
    return json_response({"message": "Template version archived." if archived else "Template version unarchived."})


async def archive_version(request, store):
    return await _set_archived(request, store, True)


async def unarchive_version(request, store):
    return await _set_archived(request, store, False)
