# An organization is imported by its name.
terraform import vorlad_organization.research research
