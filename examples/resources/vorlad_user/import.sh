# A user is imported by its ID (a UUID) or its username.
terraform import vorlad_user.alice 8d0b1a0e-6a4c-4b43-9c4f-5ad2b1f0e7a2
terraform import vorlad_user.alice alice
