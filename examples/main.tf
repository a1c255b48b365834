# An example configuration of the vorlad provider: one user with a site role,
# read back through the user data source.
#
# The deployment and the credentials come from the environment:
#   VORLA_URL=https://vorla.example.com VORLA_SESSION_TOKEN=... terraform apply
terraform {
  required_providers {
    vorlad = {
      source  = "vorla/vorlad"
      version = "~> 0.0.10"
    }
  }
}

provider "vorlad" {}

resource "vorlad_user" "example" {
  username = "example-user"
  name     = "Example User"
  email    = "example-user@vorla.example"
  roles    = ["template-admin", "auditor"]
}

data "vorlad_user" "example" {
  username = vorlad_user.example.username
}

output "user_id" {
  value = vorlad_user.example.id
}

output "user_roles" {
  value = data.vorlad_user.example.roles
}

# A template built from the directory next to this file, with one active
# version; the server's build log reaches Terraform's log at level INFO.
resource "vorlad_template" "example" {
  name        = "example-template"
  description = "Built from examples/template"
  versions = [{
    directory = "${path.module}/template"
    active    = true
    tf_vars   = [{ name = "greeting", value = "hi" }]
  }]
}

data "vorlad_template" "example" {
  id = vorlad_template.example.id
}

output "template_active_version_id" {
  value = data.vorlad_template.example.active_version_id
}
