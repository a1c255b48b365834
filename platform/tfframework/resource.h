// The managed resource interface and its optional parts. The framework makes
// a fresh resource for every call from the provider's factory, configures it
// with the provider data (if it takes any) and then calls one method.
#pragma once

#include <any>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/context.h"
#include "platform/tfframework/configvalidator.h"
#include "platform/tfframework/private_state.h"
#include "platform/tfframework/schema.h"
#include "platform/tfframework/tfsdk.h"

namespace platform::tfframework {

struct MetadataRequest {
  std::string provider_type_name;
};
struct MetadataResponse {
  std::string type_name;
};
struct SchemaRequest {};
struct SchemaResponse {
  Schema schema;
  Diagnostics diagnostics;
};

// Configure of resources and data sources. `provider_data` is empty until
// the provider is configured (Terraform validates before it configures).
struct ConfigureRequest {
  std::any provider_data;
};
struct ConfigureResponse {
  Diagnostics diagnostics;
};

struct CreateRequest {
  Config config;
  Plan plan;
  Value provider_meta;
};
struct CreateResponse {
  State state;                // starts null: set it, or the create fails
  PrivateData private_state;  // starts as the plan's private state
  Diagnostics diagnostics;
};

struct ReadRequest {
  State state;
  PrivateData private_state;
  Value provider_meta;
};
struct ReadResponse {
  State state;  // starts as the prior state; RemoveResource when it is gone
  PrivateData private_state;
  Diagnostics diagnostics;
};

struct UpdateRequest {
  Config config;
  Plan plan;
  State state;  // prior state
  PrivateData private_state;
  Value provider_meta;
};
struct UpdateResponse {
  // Starts as the PRIOR state, so that an update failing half-way records
  // only what the resource says it did.
  State state;
  PrivateData private_state;
  Diagnostics diagnostics;
};

struct DeleteRequest {
  State state;
  PrivateData private_state;
  Value provider_meta;
};
struct DeleteResponse {
  // Starts as the prior state; emptied by the framework when no error was
  // reported, kept (as the resource leaves it) otherwise.
  State state;
  Diagnostics diagnostics;
};

class Resource {
 public:
  virtual ~Resource() = default;
  // Once per process, when the server gathers its types: the resource type
  // name, e.g. provider_type_name + "_user".
  virtual void Metadata(const Context& ctx, const MetadataRequest& req, MetadataResponse* resp) = 0;
  // Once per process; the same schema every time.
  virtual void Schema(const Context& ctx, const SchemaRequest& req, SchemaResponse* resp) = 0;
  // Apply of a new object. The state written must be wholly known and keep
  // every known planned value; with an error, whatever state was written is
  // recorded (as tainted), none means nothing was created.
  virtual void Create(const Context& ctx, const CreateRequest& req, CreateResponse* resp) = 0;
  // Refresh, and after an import (then the state holds only what ImportState
  // set, and there is no private state). RemoveResource when the object is
  // gone.
  virtual void Read(const Context& ctx, const ReadRequest& req, ReadResponse* resp) = 0;
  // Apply of a change to an existing object. Same guarantees as Create; the
  // response starts from the prior state.
  virtual void Update(const Context& ctx, const UpdateRequest& req, UpdateResponse* resp) = 0;
  // Apply of a destroy. Without an error the resource leaves the state.
  virtual void Delete(const Context& ctx, const DeleteRequest& req, DeleteResponse* resp) = 0;
};

// Receives the provider data before every call (the data is empty before the
// provider is configured: keep none then, and report nothing).
class ResourceWithConfigure {
 public:
  virtual ~ResourceWithConfigure() = default;
  virtual void Configure(const Context& ctx, const ConfigureRequest& req, ConfigureResponse* resp) = 0;
};

struct ImportStateRequest {
  std::string id;
};
struct ImportStateResponse {
  State state;  // starts null; the framework refuses an import left null
  PrivateData private_state;
  Diagnostics diagnostics;
};
// `terraform import`: fill the state from the user's ID (Terraform reads the
// object right after).
class ResourceWithImportState {
 public:
  virtual ~ResourceWithImportState() = default;
  virtual void ImportState(const Context& ctx, const ImportStateRequest& req, ImportStateResponse* resp) = 0;
};
// The usual import: the ID goes unchanged into the attribute at `p`.
void ImportStatePassthroughID(const Context& ctx, const Path& p, const ImportStateRequest& req,
                              ImportStateResponse* resp);

// Checks across attributes, run on `validate` and before every plan; values
// may be unknown.
class ResourceWithConfigValidators {
 public:
  virtual ~ResourceWithConfigValidators() = default;
  virtual std::vector<std::shared_ptr<const ConfigValidator>> ConfigValidators(const Context& ctx) = 0;
};

struct ValidateConfigRequest {
  Config config;
};
struct ValidateConfigResponse {
  Diagnostics diagnostics;
};
// A resource's own configuration check, after the config validators.
class ResourceWithValidateConfig {
 public:
  virtual ~ResourceWithValidateConfig() = default;
  virtual void ValidateConfig(const Context& ctx, const ValidateConfigRequest& req, ValidateConfigResponse* resp) = 0;
};

struct ModifyPlanRequest {
  Config config;
  Plan plan;
  State state;                // null on create
  PrivateData private_state;  // empty on create
  Value provider_meta;
};
struct ModifyPlanResponse {
  Plan plan;
  std::vector<Path> requires_replace;
  PrivateData private_state;
  Diagnostics diagnostics;
};
// Called after the attribute plan modifiers on every plan that is not a
// destroy.
class ResourceWithModifyPlan {
 public:
  virtual ~ResourceWithModifyPlan() = default;
  virtual void ModifyPlan(const Context& ctx, const ModifyPlanRequest& req, ModifyPlanResponse* resp) = 0;
};

}  // namespace platform::tfframework
