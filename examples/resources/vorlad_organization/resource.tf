resource "vorlad_organization" "research" {
  name         = "research"
  display_name = "Research"
  description  = "The research department."

  # Users whose IdP groups include one of these join the organization.
  org_sync_idp_groups = ["research-staff"]

  group_sync {
    field               = "groups"
    regex_filter        = "^research-.*$"
    auto_create_missing = false
    mapping = {
      "research-leads" = ["5f3c2b7e-0d9a-4c1e-8b2f-6a7d9e0c1b34"]
    }
  }

  role_sync {
    field = "roles"
    mapping = {
      "research-admins" = ["organization-admin"]
    }
  }
}
