"""The stand-in's in-memory store: organizations, users and session tokens,
with the helpers every endpoint family uses (UUIDs, RFC 3339 times, API
error bodies)."""

import copy
import datetime
import uuid

from aiohttp import web

# The session token of the default admin user.
ADMIN_TOKEN = "standin-admin-session-token"
DEFAULT_ORG_ID = "6a0a9a4e-1f49-4c0a-9b57-0f2f3e8d1c01"
ADMIN_USER_ID = "3f0c2b1a-5d6e-4f70-8a91-b2c3d4e5f601"
SESSION_HEADER = "Vorla-Session-Token"


def now():
    """The current time as RFC 3339 text in UTC."""
    return datetime.datetime.now(datetime.timezone.utc).isoformat().replace("+00:00", "Z")


def new_id():
    return str(uuid.uuid4())


def api_error(status, message, detail="", validations=None):
    body = {"message": message}
    if detail:
        body["detail"] = detail
    if validations:
        body["validations"] = [{"field": f, "detail": d} for f, d in validations]
    return web.json_response(body, status=status)


def not_found(what="Resource"):
    return api_error(404, "%s not found." % what)


class Store:
    def __init__(self):
        self.reset()

    def reset(self):
        created = "2024-01-02T03:04:05.123456Z"
        self.organizations = {
            DEFAULT_ORG_ID: {
                "id": DEFAULT_ORG_ID,
                "name": "vorla",
                "display_name": "Vorla",
                "description": "The default organization.",
                "icon": "",
                "created_at": created,
                "updated_at": created,
                "is_default": True,
            }
        }
        self.users = {
            ADMIN_USER_ID: {
                "id": ADMIN_USER_ID,
                "username": "admin",
                "avatar_url": "",
                "name": "Admin",
                "email": "admin@vorla.example",
                "created_at": created,
                "updated_at": created,
                "last_seen_at": created,
                "status": "active",
                "login_type": "password",
                "theme_preference": "",
                "organization_ids": [DEFAULT_ORG_ID],
                "roles": [{"name": "owner", "display_name": "Owner"}],
            }
        }
        self.passwords = {ADMIN_USER_ID: "standin-admin-password"}
        self.tokens = {ADMIN_TOKEN: ADMIN_USER_ID}

    def snapshot(self):
        return {"organizations": copy.deepcopy(self.organizations), "users": copy.deepcopy(self.users)}

    def caller(self, request):
        """The user the request's session token belongs to, or None."""
        return self.users.get(self.tokens.get(request.headers.get(SESSION_HEADER, "")))

    def find_user(self, ref):
        """A user by UUID text or user name."""
        if ref in self.users:
            return self.users[ref]
        for u in self.users.values():
            if u["username"] == ref:
                return u
        return None


def authenticated(handler):
    """Answers 401 unless the request carries a known session token."""

    async def wrapped(request, store):
        user = store.caller(request)
        if user is None:
            return api_error(401, "You must be authenticated to access this resource.",
                             "Session token is missing or invalid.")
        request["caller"] = user
        return await handler(request, store)

    return wrapped
