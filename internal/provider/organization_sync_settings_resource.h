// The vorlad_organization_sync_settings resource: the deployment's one set of
// organization sync settings (the claim field, whether every user joins the
// default organization, and optionally the whole claim mapping).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/provider/provider.h"
#include "internal/provider/uuid.h"
#include "platform/tfframework/resource.h"

namespace provider {

struct OrganizationSyncSettingsResourceModel {
  platform::tfframework::types::String Field;
  platform::tfframework::types::Bool AssignDefault;
  platform::tfframework::types::Map Mapping;  // claim value -> list of UUID
  static const platform::tfframework::FieldTable<OrganizationSyncSettingsResourceModel>& Fields();
};

class OrganizationSyncSettingsResource : public platform::tfframework::Resource,
                                         public platform::tfframework::ResourceWithConfigure {
 public:
  void Metadata(const platform::Context& ctx, const platform::tfframework::MetadataRequest& req,
                platform::tfframework::MetadataResponse* resp) override;
  void Schema(const platform::Context& ctx, const platform::tfframework::SchemaRequest& req,
              platform::tfframework::SchemaResponse* resp) override;
  void Configure(const platform::Context& ctx, const platform::tfframework::ConfigureRequest& req,
                 platform::tfframework::ConfigureResponse* resp) override;
  void Create(const platform::Context& ctx, const platform::tfframework::CreateRequest& req,
              platform::tfframework::CreateResponse* resp) override;
  void Read(const platform::Context& ctx, const platform::tfframework::ReadRequest& req,
            platform::tfframework::ReadResponse* resp) override;
  void Update(const platform::Context& ctx, const platform::tfframework::UpdateRequest& req,
              platform::tfframework::UpdateResponse* resp) override;
  void Delete(const platform::Context& ctx, const platform::tfframework::DeleteRequest& req,
              platform::tfframework::DeleteResponse* resp) override;

 private:
  // The whole settings when a mapping is configured, else only the field and
  // the switch.
  platform::tfframework::Diagnostics patch(const platform::Context& ctx,
                                           const OrganizationSyncSettingsResourceModel& m) const;
  std::shared_ptr<const VorladProviderData> data;
};

std::unique_ptr<platform::tfframework::Resource> NewOrganizationSyncSettingsResource();

// A claim mapping attribute (map of lists of UUID) as the server takes it:
// present even when empty, without the claim values whose list is empty.
platform::tfframework::Diagnostics claimMappingToServer(
    const platform::tfframework::types::Map& attr,
    std::map<std::string, std::vector<platform::UUID>>* out);

// The server's claim mapping as the attribute shows it, given the prior
// value: a claim value the prior value holds with an empty list stays (the
// server never stores one), and a list naming the same UUIDs keeps the
// prior spelling, so an applied configuration reads back unchanged.
platform::tfframework::types::Map claimMappingFromServer(
    const std::optional<std::map<std::string, std::vector<platform::UUID>>>& server,
    const platform::tfframework::types::Map& prior);

}  // namespace provider
