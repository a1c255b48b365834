"""Endpoint families of the stand-in, one module each. A module offers
register(app, get_store), where get_store(request) returns the Store."""

from families import users

FAMILIES = [users]

from families import apikeys, audit, auth, authorization, externalauth, gitsshkey  # noqa: E402
from families import insights, jfrog, notifications, oauth2, replicas, updatecheck  # noqa: E402

# auth's fixed paths ("/api/v2/users/first", ".../authmethods") must be
# routed before the users family's "/api/v2/users/{user}".
FAMILIES.insert(0, auth)
FAMILIES.extend([apikeys, audit, authorization, externalauth, gitsshkey, insights, jfrog,
                 notifications, oauth2, replicas, updatecheck])

from families import groups, idpsync, organizations, provisionerkeys, roles, workspaceproxies  # noqa: E402

# The role routes ("/api/v2/users/roles", ".../members/roles") come before the
# users' "{user}" and the members' "{user}" segments.
FAMILIES.insert(0, roles)
FAMILIES.extend([organizations, groups, idpsync, provisionerkeys, workspaceproxies])

from families import files  # noqa: E402

FAMILIES.append(files)

from families import provisionerjobs, templates, templateversions  # noqa: E402

FAMILIES.extend([provisionerjobs, templateversions, templates])
