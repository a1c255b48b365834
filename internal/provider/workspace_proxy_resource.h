// The vorlad_workspace_proxy resource: a workspace proxy registered on the
// server, with the session token it was issued when it was created.
#pragma once

#include <memory>

#include "internal/provider/base.h"
#include "internal/provider/uuid.h"

namespace provider {

// The members are framework values rather than plain strings, so that null and unknown stay
// distinct from "" between the plan, the state and the server calls.
struct WorkspaceProxyResourceModel {
  UUID ID;
  fw::types::String Name;
  fw::types::String DisplayName;
  fw::types::String Icon;
  // Known only once the server has answered the create call; afterwards it is carried from state
  // to state.
  fw::types::String SessionToken;
  static const fw::FieldTable<WorkspaceProxyResourceModel>& Fields();
};

// Create and Update start from the plan, Read and Delete from the state.
class WorkspaceProxyResource : public VorladResource {
 public:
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
};

// The caller becomes the sole owner and sees only the framework's resource interface.
std::unique_ptr<fw::Resource> NewWorkspaceProxyResource();

}  // namespace provider
