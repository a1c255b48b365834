data "vorlad_group" "platform" {
  name = "platform"
}

resource "vorlad_template" "kubernetes" {
  name         = "kubernetes"
  display_name = "Kubernetes"
  description  = "Workspaces on the team's cluster"
  icon         = "/icon/k8s.png"

  acl = {
    groups = [{ id = data.vorlad_group.platform.id, role = "admin" }]
    users  = []
  }

  versions = [
    {
      name      = "stable"
      directory = "${path.module}/kubernetes/stable"
      tf_vars   = [{ name = "namespace", value = "workspaces" }]
    },
    {
      name      = "next"
      directory = "${path.module}/kubernetes/next"
      active    = true
    },
  ]
}
