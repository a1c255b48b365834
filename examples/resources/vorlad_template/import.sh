# A template is imported by its ID (a UUID) or by
# <organization-name>/<template-name>. Its versions are read from the server;
# list them in the configuration with their directories before the next apply.
terraform import vorlad_template.kubernetes 2d7c0f3e-5b1a-4e8d-9c6f-0a3b4e5d6c7f
terraform import vorlad_template.kubernetes default/kubernetes
