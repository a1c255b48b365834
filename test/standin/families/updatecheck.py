"""Update check: GET /api/v2/updatecheck (asks for no session)."""

from families.familystate import BUILD_VERSION, json_response, route


def register(app, get_store):
    app.router.add_get("/api/v2/updatecheck", route(get_store, update_check))


async def update_check(request, store):
    return json_response({"current": True, "version": BUILD_VERSION,
                          "url": "https://vorla.example/releases/" + BUILD_VERSION})
