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
