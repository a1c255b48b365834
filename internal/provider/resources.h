// Every resource and data source the provider serves, each made by its
// factory; the classes themselves live in their own source files.
#pragma once

#include <memory>

#include "platform/tfframework/datasource.h"
#include "platform/tfframework/resource.h"

namespace provider {

// The vorlad_user resource: one user account of the server, with its login
// name, display name, e-mail address, site roles, login type, optional
// password and suspension.
std::unique_ptr<platform::tfframework::Resource> NewUserResource();

// The vorlad_group resource: one user group of an organization, with its
// name, display name, avatar, quota allowance and, when configured, its
// members.
std::unique_ptr<platform::tfframework::Resource> NewGroupResource();

// The vorlad_organization resource: one organization, with its group sync
// and role sync settings and its own entries in the deployment's
// organization sync mapping.
std::unique_ptr<platform::tfframework::Resource> NewOrganizationResource();

// The vorlad_organization_sync_settings resource: the deployment's one set of
// organization sync settings (the claim field, whether every user joins the
// default organization, and optionally the whole claim mapping).
std::unique_ptr<platform::tfframework::Resource> NewOrganizationSyncSettingsResource();

// The vorlad_provisioner_key resource: a provisioner key of an organization.
// Its secret is handed out once, by the create call, and kept in the state;
// every change replaces the key.
std::unique_ptr<platform::tfframework::Resource> NewProvisionerKeyResource();

// The vorlad_template resource: a template's settings, access list and
// ordered list of versions, each built by the server from a local directory.
std::unique_ptr<platform::tfframework::Resource> NewTemplateResource();

// The vorlad_workspace_proxy resource: a workspace proxy registered on the
// server, with the session token it was issued when it was created.
std::unique_ptr<platform::tfframework::Resource> NewWorkspaceProxyResource();

// The vorlad_user data source: one existing user, found by ID or user name.
std::unique_ptr<platform::tfframework::DataSource> NewUserDataSource();

// The vorlad_group data source: one existing group, found by its ID or by
// its name within an organization, with all its members.
std::unique_ptr<platform::tfframework::DataSource> NewGroupDataSource();

// The vorlad_organization data source: one existing organization, chosen by
// its ID, by its name or as the deployment's default, with its members.
std::unique_ptr<platform::tfframework::DataSource> NewOrganizationDataSource();

// The vorlad_template data source: one existing template, found by its ID or
// by its name within an organization, with its settings and access list.
std::unique_ptr<platform::tfframework::DataSource> NewTemplateDataSource();

}  // namespace provider
