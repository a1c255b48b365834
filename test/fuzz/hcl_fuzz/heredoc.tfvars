x = <<-EOT
  hello ${1 + 2}
  %{ if true }yes%{ endif }
  EOT
