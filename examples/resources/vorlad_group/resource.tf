data "vorlad_user" "alice" {
  username = "alice"
}

resource "vorlad_group" "platform" {
  name            = "platform"
  display_name    = "Platform Team"
  quota_allowance = 100
  members         = [data.vorlad_user.alice.id]
}
