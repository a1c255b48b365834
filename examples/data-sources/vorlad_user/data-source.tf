# A user by username (or by id).
data "vorlad_user" "alice" {
  username = "alice"
}

output "alice_roles" {
  value = data.vorlad_user.alice.roles
}
