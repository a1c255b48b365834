resource "vorlad_user" "alice" {
  username = "alice"
  name     = "Alice Example"
  email    = "alice@example.com"
  roles    = ["template-admin", "auditor"]
}

# A user who logs in with a password.
variable "bob_password" {
  type      = string
  sensitive = true
}

resource "vorlad_user" "bob" {
  username   = "bob"
  email      = "bob@example.com"
  login_type = "password"
  password   = var.bob_password
}
