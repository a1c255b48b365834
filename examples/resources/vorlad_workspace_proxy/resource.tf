resource "vorlad_workspace_proxy" "eu" {
  name         = "eu-west"
  display_name = "Europe (West)"
  icon         = "/emojis/1f1ea-1f1fa.png"
}

# The token the proxy process authenticates with.
output "eu_proxy_session_token" {
  value     = vorlad_workspace_proxy.eu.session_token
  sensitive = true
}
