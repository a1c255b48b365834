terraform {
  required_providers {
    vorlad = {
      source  = "vorla/vorlad"
      version = "~> 0.0.10"
    }
  }
}

# The URL and the token may also come from VORLA_URL and
# VORLA_SESSION_TOKEN; the default organization is then the token user's
# first one.
variable "vorla_session_token" {
  type      = string
  sensitive = true
}

provider "vorlad" {
  url   = "https://vorla.example.com"
  token = var.vorla_session_token
}
