"""Replicas: GET /api/v2/replicas."""

import socket

from families.familystate import family_state, json_response, route
from store import authenticated, new_id, now


def _replicas(store):
    return family_state(store, "replicas", lambda: [{
        "id": new_id(),
        "hostname": socket.gethostname(),
        "created_at": now(),
        "relay_address": "http://127.0.0.1:8080",
        "region_id": 1,
        "error": "",
        "database_latency": 3,
    }])


def register(app, get_store):
    app.router.add_get("/api/v2/replicas", route(get_store, authenticated(replicas)))


async def replicas(request, store):
    return json_response(_replicas(store))
