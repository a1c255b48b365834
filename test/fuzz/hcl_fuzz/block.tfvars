block "label" {
  a = var.x
  b = f(1)
}
