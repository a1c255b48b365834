// The vorlad_organization_sync_settings resource: the deployment's one set of
// organization sync settings (the claim field, whether every user joins the
// default organization, and optionally the whole claim mapping).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/provider/base.h"
#include "internal/provider/uuid.h"

namespace provider {

struct OrganizationSyncSettingsResourceModel {
  fw::types::String Field;
  fw::types::Bool AssignDefault;
  fw::types::Map Mapping;  // claim value -> list of UUID
  static const fw::FieldTable<OrganizationSyncSettingsResourceModel>& Fields();
};

class OrganizationSyncSettingsResource : public VorladResource {
 public:
  OrganizationSyncSettingsResource() : VorladResource(kProviderDataConfigureSummary) {}
  void Metadata(const platform::Context& ctx, const fw::MetadataRequest& req,
                fw::MetadataResponse* resp) override;
  void Schema(const platform::Context& ctx, const fw::SchemaRequest& req,
              fw::SchemaResponse* resp) override;
  void Create(const platform::Context& ctx, const fw::CreateRequest& req,
              fw::CreateResponse* resp) override;
  void Read(const platform::Context& ctx, const fw::ReadRequest& req,
            fw::ReadResponse* resp) override;
  void Update(const platform::Context& ctx, const fw::UpdateRequest& req,
              fw::UpdateResponse* resp) override;
  void Delete(const platform::Context& ctx, const fw::DeleteRequest& req,
              fw::DeleteResponse* resp) override;

 private:
  // The whole settings when a mapping is configured, else only the field and
  // the switch.
  fw::Diagnostics patch(const platform::Context& ctx,
                        const OrganizationSyncSettingsResourceModel& m) const;
};

std::unique_ptr<fw::Resource> NewOrganizationSyncSettingsResource();

// A claim mapping attribute (map of lists of UUID) as the server takes it:
// present even when empty, without the claim values whose list is empty.
fw::Diagnostics claimMappingToServer(const fw::types::Map& attr,
                                     std::map<std::string, std::vector<platform::UUID>>* out);

// The server's claim mapping as the attribute shows it, given the prior
// value: a claim value the prior value holds with an empty list stays (the
// server never stores one), and a list naming the same UUIDs keeps the
// prior spelling, so an applied configuration reads back unchanged.
fw::types::Map claimMappingFromServer(
    const std::optional<std::map<std::string, std::vector<platform::UUID>>>& server,
    const fw::types::Map& prior);

}  // namespace provider
