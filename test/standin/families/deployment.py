"""Deployment as a whole: its configuration with option descriptions
(/api/v2/deployment/config), statistics, appearance, build information,
experiments, daily active users, the workspace-application host and the SSH
settings for clients."""

from families.familystate import BUILD_VERSION, family_state, json_response, read_json, route
from store import authenticated, now

SUPPORT_LINKS = [{"name": "Docs", "target": "https://docs.vorla.invalid", "icon": "docs"}]


def _appearance(store):
    return family_state(store, "appearance", lambda: {
        "application_name": "",
        "logo_url": "",
        "service_banner": {"enabled": False},
        "announcement_banners": [],
    })


def register(app, get_store):
    r = lambda h: route(get_store, authenticated(h))  # noqa: E731
    app.router.add_get("/api/v2/deployment/config", r(config))
    app.router.add_get("/api/v2/deployment/stats", r(stats))
    app.router.add_get("/api/v2/deployment/ssh", r(ssh))
    app.router.add_get("/api/v2/appearance", r(appearance))
    app.router.add_put("/api/v2/appearance", r(update_appearance))
    app.router.add_get("/api/v2/buildinfo", route(get_store, buildinfo))
    app.router.add_get("/api/v2/experiments", r(experiments))
    app.router.add_get("/api/v2/experiments/available", r(available_experiments))
    app.router.add_get("/api/v2/insights/daus", r(daus))
    app.router.add_get("/api/v2/applications/host", r(app_host))


async def config(request, store):
    # The settings a small deployment runs with; secrets are never sent.
    values = {
        "access_url": "https://vorla.standin.invalid",
        "wildcard_access_url": "*.apps.standin.invalid",
        "http_address": "127.0.0.1:3000",
        "autobuild_poll_interval": 60000000000,
        "prometheus": {"enable": True, "address": "127.0.0.1:2112",
                       "aggregate_agent_stats_by": ["agent_name", "username"]},
        "oidc": {"client_id": "standin", "scopes": ["openid", "email"],
                 "group_mapping": {"admins": "Administrators"}},
        "experiments": ["auto-fill"],
        "session_lifetime": {"default_duration": 86400000000000},
        "support": {"links": SUPPORT_LINKS},
        "external_auth": [{"type": "github", "id": "gh", "client_id": "cid", "scopes": ["repo"]}],
        "config_ssh": {"DeploymentName": "vorla.", "SSHConfigOptions": ["ForwardAgent yes"]},
    }
    options = [
        {"name": "HTTP Address", "flag": "http-address", "env": "VORLA_HTTP_ADDRESS",
         "yaml": "httpAddress", "default": "127.0.0.1:3000", "value": "0.0.0.0:3000",
         "value_source": "env"},
        {"name": "Telemetry Enable", "flag": "telemetry", "value": False, "value_source": "flag"},
        {"name": "A Setting Of A Newer Server", "flag": "newer", "value": "kept aside"},
    ]
    return json_response({"config": values, "options": options})


async def stats(request, store):
    t = now()
    return json_response({
        "aggregated_from": t, "collected_at": t, "next_update_at": t,
        "workspaces": {"pending": 1, "building": 2, "running": 3, "failed": 0, "stopped": 4,
                       "connection_latency_ms": {"P50": 12.5, "P95": 80.25},
                       "rx_bytes": 1024, "tx_bytes": 2048},
        "session_count": {"vscode": 1, "ssh": 2, "jetbrains": 0, "reconnecting_pty": 5},
    })


async def ssh(request, store):
    return json_response({"hostname_prefix": "vorla.", "ssh_config_options": {"ForwardAgent": "yes"}})


async def appearance(request, store):
    a = dict(_appearance(store))
    a["docs_url"] = "https://docs.vorla.invalid"
    a["support_links"] = SUPPORT_LINKS
    return json_response(a)


async def update_appearance(request, store):
    body, err = read_json(request)
    if err is not None:
        return err
    a = _appearance(store)
    for key in ("application_name", "logo_url", "service_banner", "announcement_banners"):
        if key in body:
            a[key] = body[key]
    return json_response(a)


async def buildinfo(request, store):
    return json_response({
        "external_url": "https://vorla.standin.invalid/releases/" + BUILD_VERSION,
        "version": BUILD_VERSION, "dashboard_url": "https://vorla.standin.invalid",
        "telemetry": False, "workspace_proxy": False, "agent_api_version": "2.3",
        "provisioner_api_version": "1.4", "upgrade_message": "", "deployment_id": "standin",
    })


async def experiments(request, store):
    return json_response(["auto-fill"])


async def available_experiments(request, store):
    return json_response({"safe": ["auto-fill", "web-push"]})


async def daus(request, store):
    try:
        offset = int(request.query.get("tz_offset", "0"))
    except ValueError:
        return json_response({"message": "Query parameter has invalid value.",
                              "validations": [{"field": "tz_offset", "detail": "must be an integer"}]}, 400)
    return json_response({"entries": [{"date": "2024-03-04T00:00:00Z", "amount": 3}],
                          "tz_hour_offset": offset})


async def app_host(request, store):
    return json_response({"host": "*.apps.standin.invalid"})
