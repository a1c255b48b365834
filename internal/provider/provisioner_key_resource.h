// The vorlad_provisioner_key resource: a provisioner key of an organization.
// Its secret is handed out once, by the create call, and kept in the state;
// every change replaces the key.
#pragma once

#include <memory>

#include "internal/provider/base.h"
#include "internal/provider/uuid.h"

namespace provider {

struct ProvisionerKeyResourceModel {
  UUID OrganizationID;
  fw::types::String Name;
  fw::types::Map Tags;  // of text
  fw::types::String Key;
  static const fw::FieldTable<ProvisionerKeyResourceModel>& Fields();
};

class ProvisionerKeyResource : public VorladResource {
 public:
  void Metadata(const platform::Context& ctx, const fw::MetadataRequest& req,
                fw::MetadataResponse* resp) override;
  void Schema(const platform::Context& ctx, const fw::SchemaRequest& req,
              fw::SchemaResponse* resp) override;
  void Create(const platform::Context& ctx, const fw::CreateRequest& req,
              fw::CreateResponse* resp) override;
  // The state as it is: the server is not asked.
  void Read(const platform::Context& ctx, const fw::ReadRequest& req,
            fw::ReadResponse* resp) override;
  // Always an error: every change replaces the key.
  void Update(const platform::Context& ctx, const fw::UpdateRequest& req,
              fw::UpdateResponse* resp) override;
  void Delete(const platform::Context& ctx, const fw::DeleteRequest& req,
              fw::DeleteResponse* resp) override;
};

std::unique_ptr<fw::Resource> NewProvisionerKeyResource();

}  // namespace provider
