"""Git SSH keys: /api/v2/users/{user}/gitsshkey."""

import base64
import secrets

from families.familystate import family_state, json_response, route, user_or_404
from store import authenticated, now


def _keys(store):
    return family_state(store, "gitsshkey", dict)  # user id -> record


def _public_key():
    return "ssh-ed25519 " + base64.b64encode(b"\x00\x00\x00\x0bssh-ed25519\x00\x00\x00 " +
                                             secrets.token_bytes(32)).decode("ascii")


def register(app, get_store):
    app.router.add_get("/api/v2/users/{user}/gitsshkey", route(get_store, authenticated(get_key)))
    app.router.add_put("/api/v2/users/{user}/gitsshkey", route(get_store, authenticated(regenerate)))


def _key_of(store, user):
    keys = _keys(store)
    if user["id"] not in keys:
        t = now()
        keys[user["id"]] = {"user_id": user["id"], "created_at": t, "updated_at": t,
                            "public_key": _public_key()}
    return keys[user["id"]]


async def get_key(request, store):
    user, err = user_or_404(request, store, request.match_info["user"])
    if err is not None:
        return err
    return json_response(_key_of(store, user))


async def regenerate(request, store):
    user, err = user_or_404(request, store, request.match_info["user"])
    if err is not None:
        return err
    key = _key_of(store, user)
    key["public_key"] = _public_key()
    key["updated_at"] = now()
    return json_response(key)
