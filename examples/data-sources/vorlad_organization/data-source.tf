# The default organization; an organization can also be read by id or name.
data "vorlad_organization" "default" {
  is_default = true
}

data "vorlad_organization" "research" {
  name = "research"
}

output "research_members" {
  value = data.vorlad_organization.research.members
}
