"""Authentication: first user, password login, one-time passcodes, password
validation, login-type conversion, logout and the login methods."""

import datetime
import secrets

from families.familystate import BUILD_VERSION, family_state, json_response, no_content, read_json, route
from store import DEFAULT_ORG_ID, api_error, authenticated, new_id, now


def _otps(store):
    return family_state(store, "otp", dict)  # email -> passcode


def register(app, get_store):
    r = lambda h: route(get_store, h)  # noqa: E731
    app.router.add_get("/api/v2/users/first", r(has_first_user))
    app.router.add_post("/api/v2/users/first", r(create_first_user))
    app.router.add_post("/api/v2/users/login", r(login))
    app.router.add_post("/api/v2/users/otp/request", r(otp_request))
    app.router.add_post("/api/v2/users/otp/change-password", r(otp_change_password))
    app.router.add_post("/api/v2/users/validate-password", r(authenticated(validate_password)))
    app.router.add_post("/api/v2/users/me/convert-login", r(authenticated(convert_login)))
    app.router.add_post("/api/v2/users/logout", r(logout))
    app.router.add_get("/api/v2/users/authmethods", r(auth_methods))


async def has_first_user(request, store):
    if not store.users:
        resp = api_error(404, "The initial user has not been created!")
        resp.headers["X-Vorla-Build-Version"] = BUILD_VERSION
        return resp
    return json_response({"message": "The initial user has already been created!"})


async def create_first_user(request, store):
    req, err = read_json(request)
    if err is not None:
        return err
    if store.users:
        return api_error(409, "The initial user has already been created.")
    user_id = new_id()
    t = now()
    store.users[user_id] = {
        "id": user_id, "username": req.get("username", ""), "avatar_url": "", "name": req.get("name", ""),
        "email": req.get("email", ""), "created_at": t, "updated_at": t, "last_seen_at": t,
        "status": "active", "login_type": "password", "theme_preference": "",
        "organization_ids": [DEFAULT_ORG_ID], "roles": [{"name": "owner", "display_name": "Owner"}],
    }
    store.passwords[user_id] = req.get("password", "")
    return json_response({"user_id": user_id, "organization_id": DEFAULT_ORG_ID}, status=201)


def _by_email(store, email):
    for u in store.users.values():
        if u["email"] == email:
            return u
    return None


async def login(request, store):
    req, err = read_json(request)
    if err is not None:
        return err
    user = _by_email(store, req.get("email", ""))
    if user is None or store.passwords.get(user["id"]) != req.get("password"):
        return api_error(401, "Incorrect email or password.")
    token = "%s-%s" % (secrets.token_hex(5), secrets.token_hex(11))
    store.tokens[token] = user["id"]
    return json_response({"session_token": token}, status=201)


async def otp_request(request, store):
    req, err = read_json(request)
    if err is not None:
        return err
    # Like the server, the answer does not tell whether the address is known.
    if _by_email(store, req.get("email", "")):
        _otps(store)[req["email"]] = secrets.token_hex(4)
    return no_content()


async def otp_change_password(request, store):
    req, err = read_json(request)
    if err is not None:
        return err
    user = _by_email(store, req.get("email", ""))
    code = _otps(store).get(req.get("email", ""))
    if user is None or code is None or code != req.get("one_time_passcode"):
        return api_error(401, "Incorrect email or one-time passcode.")
    store.passwords[user["id"]] = req.get("password", "")
    del _otps(store)[req["email"]]
    return no_content()


async def validate_password(request, store):
    req, err = read_json(request)
    if err is not None:
        return err
    pw = req.get("password", "")
    if len(pw) < 8:
        return json_response({"valid": False, "details": "Password is too short."})
    return json_response({"valid": True, "details": ""})


async def convert_login(request, store):
    req, err = read_json(request)
    if err is not None:
        return err
    user = request["caller"]
    if store.passwords.get(user["id"]) != req.get("password"):
        return api_error(401, "Incorrect password.")
    if req.get("to_type") not in ("github", "oidc"):
        return api_error(400, "Unsupported login type %r." % req.get("to_type"))
    expires = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(minutes=5)
    return json_response({
        "state_string": secrets.token_hex(16),
        "expires_at": expires.isoformat().replace("+00:00", "Z"),
        "to_type": req["to_type"],
        "user_id": user["id"],
    }, status=201)


async def logout(request, store):
    token = request.headers.get("Vorla-Session-Token", "")
    if store.tokens.pop(token, None) is None:
        return api_error(401, "You must be authenticated to log out.")
    return json_response({"message": "Logged out!"})


async def auth_methods(request, store):
    return json_response({
        "password": {"enabled": True},
        "github": {"enabled": False},
        "oidc": {"enabled": True, "signInText": "Sign in with Standin", "iconUrl": "/icon/standin.svg"},
    })
