data "vorlad_organization" "default" {
  is_default = true
}

# A group by name in an organization (or by id).
data "vorlad_group" "platform" {
  name            = "platform"
  organization_id = data.vorlad_organization.default.id
}

output "platform_member_emails" {
  value = [for m in data.vorlad_group.platform.members : m.email]
}
