data "vorlad_organization" "default" {
  is_default = true
}

resource "vorlad_provisioner_key" "gpu" {
  name            = "gpu-runners"
  organization_id = data.vorlad_organization.default.id
  tags = {
    "gpu" = "true"
  }
}

# The key a provisioner daemon connects with.
output "gpu_provisioner_key" {
  value     = vorlad_provisioner_key.gpu.key
  sensitive = true
}
