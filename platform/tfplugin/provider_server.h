// The interface a provider implements to be served to Terraform: one method
// per call of the plugin protocol, with plain request and response records.
// The plugin server decodes every value with the schema of its type before
// the call and encodes the answer after it; nothing here knows the wire.
//
// Calls may run in parallel (Terraform runs up to ten at a time). Every call
// receives a context that StopProvider cancels and that carries the provider
// log (see log.h) with the fields "tf_rpc", "tf_req_id" and, where the call
// names one, "tf_resource_type" / "tf_data_source_type".
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/base/context.h"
#include "platform/tfplugin/diagnostics.h"
#include "platform/tfplugin/schema.h"
#include "platform/tfplugin/value.h"

namespace platform::tfplugin {

struct ServerCapabilities {
  // Terraform calls PlanResourceChange for destroys too (we do not ask for it).
  bool plan_destroy = false;
  // Terraform may skip GetProviderSchema when it has the schema cached.
  bool get_provider_schema_optional = false;
};

struct ClientCapabilities {
  bool deferral_allowed = false;
  bool write_only_attributes_allowed = false;
};

struct GetProviderSchemaResponse {
  Schema provider;
  std::map<std::string, Schema> resource_schemas;
  std::map<std::string, Schema> data_source_schemas;
  // Schema of the provider_meta block (empty block when the provider has none).
  Schema provider_meta;
  ServerCapabilities server_capabilities;
  Diagnostics diagnostics;
};

struct ValidateProviderConfigRequest {
  Value config;
};
struct ValidateProviderConfigResponse {
  Diagnostics diagnostics;
};

struct ValidateResourceConfigRequest {
  std::string type_name;
  Value config;
  ClientCapabilities client_capabilities;
};
struct ValidateResourceConfigResponse {
  Diagnostics diagnostics;
};

struct ValidateDataResourceConfigRequest {
  std::string type_name;
  Value config;
};
struct ValidateDataResourceConfigResponse {
  Diagnostics diagnostics;
};

// State as Terraform stored it, of the schema version `version`.
struct RawState {
  std::string json;                            // the state object as JSON
  std::map<std::string, std::string> flatmap;  // legacy flat form (old states)
};
struct UpgradeResourceStateRequest {
  std::string type_name;
  int64_t version = 0;
  RawState raw_state;
};
struct UpgradeResourceStateResponse {
  // A value of the current schema's type (see DecodeJSONState in codec.h).
  Value upgraded_state;
  Diagnostics diagnostics;
};

struct ConfigureProviderRequest {
  std::string terraform_version;
  Value config;
  ClientCapabilities client_capabilities;
};
struct ConfigureProviderResponse {
  Diagnostics diagnostics;
};

struct ReadResourceRequest {
  std::string type_name;
  Value current_state;
  std::string private_state;  // opaque bytes the provider stored earlier
  Value provider_meta;
  ClientCapabilities client_capabilities;
};
struct ReadResourceResponse {
  Value new_state;  // null: the object is gone
  Diagnostics diagnostics;
  std::string private_state;
};

struct PlanResourceChangeRequest {
  std::string type_name;
  Value prior_state;         // null on create
  Value proposed_new_state;  // null on destroy (only with plan_destroy)
  Value config;
  std::string prior_private;
  Value provider_meta;
  ClientCapabilities client_capabilities;
};
struct PlanResourceChangeResponse {
  Value planned_state;
  std::vector<AttributePath> requires_replace;
  std::string planned_private;
  Diagnostics diagnostics;
};

struct ApplyResourceChangeRequest {
  std::string type_name;
  Value prior_state;    // null on create
  Value planned_state;  // null on destroy
  Value config;
  std::string planned_private;
  Value provider_meta;
};
struct ApplyResourceChangeResponse {
  Value new_state;  // null after a destroy
  std::string private_state;
  Diagnostics diagnostics;
};

struct ImportResourceStateRequest {
  std::string type_name;
  std::string id;
  ClientCapabilities client_capabilities;
};
struct ImportedResource {
  std::string type_name;
  Value state;
  std::string private_state;
};
struct ImportResourceStateResponse {
  std::vector<ImportedResource> imported_resources;
  Diagnostics diagnostics;
};

struct ReadDataSourceRequest {
  std::string type_name;
  Value config;
  Value provider_meta;
  ClientCapabilities client_capabilities;
};
struct ReadDataSourceResponse {
  Value state;
  Diagnostics diagnostics;
};

class ProviderServer {
 public:
  virtual ~ProviderServer() = default;

  // Called once per process, at the first call that needs a schema (Terraform
  // asks for it first in every process); this layer serves that answer from
  // then on and decodes every value with its types.
  virtual GetProviderSchemaResponse GetProviderSchema(const Context& ctx) = 0;

  // `validate` and before every plan: check the provider block's configuration
  // (values may be unknown). Must not reach out to remote systems.
  virtual ValidateProviderConfigResponse ValidateProviderConfig(const Context& ctx,
                                                                const ValidateProviderConfigRequest& req) = 0;

  // `validate` and before every plan: check one resource's configuration,
  // which may hold unknown values. Must not depend on provider configuration.
  virtual ValidateResourceConfigResponse ValidateResourceConfig(const Context& ctx,
                                                                const ValidateResourceConfigRequest& req) = 0;

  // Like ValidateResourceConfig, for a data source's configuration.
  virtual ValidateDataResourceConfigResponse ValidateDataResourceConfig(
      const Context& ctx, const ValidateDataResourceConfigRequest& req) = 0;

  // For every managed instance read from state, before anything else touches
  // it, also when the stored version equals the current one. Must answer a
  // value of the current schema's type holding the same object.
  virtual UpgradeResourceStateResponse UpgradeResourceState(const Context& ctx,
                                                            const UpgradeResourceStateRequest& req) = 0;

  // Once per process before any call that needs the remote system; the
  // configuration may still hold unknowns during plan.
  virtual ConfigureProviderResponse ConfigureProvider(const Context& ctx, const ConfigureProviderRequest& req) = 0;

  // Refresh: return the object's current state, or null when it is gone.
  // The private bytes returned replace the stored ones.
  virtual ReadResourceResponse ReadResource(const Context& ctx, const ReadResourceRequest& req) = 0;

  // Plan a create, update (or, with plan_destroy, a destroy). The planned state
  // must equal the configuration for every non-computed attribute, and mark
  // computed values not yet known as unknown.
  virtual PlanResourceChangeResponse PlanResourceChange(const Context& ctx, const PlanResourceChangeRequest& req) = 0;

  // Carry out a planned change. The new state must be wholly known and match
  // every known planned value; a destroy (null planned state) returns null.
  virtual ApplyResourceChangeResponse ApplyResourceChange(const Context& ctx,
                                                          const ApplyResourceChangeRequest& req) = 0;

  // `terraform import`: return exactly one resource with a non-null state;
  // Terraform then reads it with ReadResource.
  virtual ImportResourceStateResponse ImportResourceState(const Context& ctx,
                                                          const ImportResourceStateRequest& req) = 0;

  // Read a data source. The state must not be null and must be wholly known.
  virtual ReadDataSourceResponse ReadDataSource(const Context& ctx, const ReadDataSourceRequest& req) = 0;

  // On Ctrl-C in Terraform. This layer has already cancelled the contexts of
  // running calls; a provider may stop further work here. Returns an error
  // text, empty for none.
  virtual std::string StopProvider(const Context& /*ctx*/) { return {}; }
};

}  // namespace platform::tfplugin
