resource "vorlad_organization" "research" {
  name = "research"
}

# The deployment-wide settings that put OIDC users into organizations.
resource "vorlad_organization_sync_settings" "main" {
  field          = "organizations"
  assign_default = true
  mapping = {
    "research-staff" = [vorlad_organization.research.id]
  }
}
