# A small workspace template: the stand-in's provisioner imports it and
# records one version of it.
variable "greeting" {
  type    = string
  default = "hello"
}

output "greeting" {
  value = var.greeting
}
