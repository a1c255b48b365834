data "vorlad_template" "kubernetes" {
  name = "kubernetes"
}

output "kubernetes_active_version" {
  value = data.vorlad_template.kubernetes.active_version_id
}
