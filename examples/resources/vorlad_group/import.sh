# A group is imported by its ID (a UUID) or by
# <organization-name>/<group-name>. Groups made by OIDC sync cannot be
# imported.
terraform import vorlad_group.platform 5f3c2b7e-0d9a-4c1e-8b2f-6a7d9e0c1b34
terraform import vorlad_group.platform default/platform
