"""Helpers shared by the family modules: per-family state that a reset of the
store discards, JSON answers and request bodies."""

import json

from aiohttp import web

from store import api_error

BUILD_VERSION = "v2.19.0+standin"


def family_state(store, name, init):
    """The family's own state on `store`, made fresh by `init()` after every
    reset (a reset replaces store.users, which tells the generations apart)."""
    states = store.__dict__.setdefault("_family_states", {})
    entry = states.get(name)
    if entry is None or entry[0] is not store.users:
        entry = (store.users, init())
        states[name] = entry
    return entry[1]


def json_response(value, status=200):
    return web.Response(status=status, text=json.dumps(value) + "\n", content_type="application/json",
                        headers={"X-Vorla-Build-Version": BUILD_VERSION})


def no_content(status=204):
    return web.Response(status=status, headers={"X-Vorla-Build-Version": BUILD_VERSION})


def read_json(request):
    """The request body as a JSON object, or an API error answer."""
    try:
        value = json.loads(request["body"] or b"null")
    except ValueError as e:
        return None, api_error(400, "Request body must be valid JSON.", str(e))
    if not isinstance(value, dict):
        return None, api_error(400, "Request body must be a JSON object.")
    return value, None


def found_with_body(request, store, lookup, key="id"):
    """What `lookup` finds under the path's `key`, and the request body as a
    JSON object; or the answer of the first that fails (the lookup's 404
    before a bad body)."""
    found, err = lookup(store, request.match_info[key])
    if err is not None:
        return None, None, err
    req, err = read_json(request)
    if err is not None:
        return None, None, err
    return found, req, None


def route(get_store, handler):
    async def h(request):
        return await handler(request, get_store(request))

    return h


NOT_FOUND = "Resource not found or you do not have access to this resource"


def found_or_404(found):
    """`found` with no error, or the 404 answer when the lookup found nothing."""
    if found is None:
        return None, api_error(404, NOT_FOUND)
    return found, None


def after_id(request, items, missing):
    """The items after the one the "after_id" query names (all of them
    without the query), or the 400 answer with the text `missing` when no
    item has that ID."""
    after = request.query.get("after_id", "")
    if not after:
        return items, None
    ids = [x["id"] for x in items]
    if after not in ids:
        return None, api_error(400, missing)
    return items[ids.index(after) + 1:], None


def user_or_404(request, store, ref):
    """The user named in a path ("me", a UUID text or a user name)."""
    if ref == "me":
        return request.get("caller") or store.caller(request), None
    return found_or_404(store.find_user(ref))
