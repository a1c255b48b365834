/*
 * Turns each incoming RPC into a call on the ProviderServer and its result into a protobuf
 * response. A typical handler builds a call context, looks up the cached type for the requested
 * name, decodes the request values with it, calls the provider and encodes what comes back,
 * collecting problems in one Diagnostics on the way. Handlers return an OK gRPC status even when
 * the work failed, so failures travel inside the response. Two pieces of state are shared between
 * concurrent calls: the schema types, filled once, and the stop context, which is swapped under
 * stop_mu_.
 */
#include "platform/tfplugin/grpc_provider.h"

#include <cstdio>
#include <random>

#include "platform/base/format.h"
#include "platform/tfplugin/codec.h"
#include "platform/tfplugin/wire.h"

namespace platform::tfplugin {

namespace {

// Makes a random version 4 UUID in its 36-character text form, used to tell the log lines of one
// call from those of another.
std::string RequestID() {
  // One generator per thread, seeded on first use, so concurrent calls need no lock.
  thread_local std::mt19937_64 rng(std::random_device{}());
  uint64_t hi = rng(), lo = rng();
  // Only the top four bits of the third group are forced: if the low 16 bits of hi are 0xabcd they
  // become 0x4bcd.
  hi = (hi & ~0xf000ULL) | 0x4000ULL;                          // version 4
  // The top two bits of lo become 10, so the fourth group starts with 8, 9, a or b; 0xffff, for
  // instance, turns into 0xbfff.
  lo = (lo & ~0xc000000000000000ULL) | 0x8000000000000000ULL;  // variant
  char buf[40];
  // hi supplies the first three groups (32, 16 and 16 bits) and lo the last two (16 and 48 bits).
  // The text needs 36 characters and a terminator, which fit in the 40 bytes.
  std::snprintf(buf, sizeof buf, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(hi >> 32),
                static_cast<unsigned>((hi >> 16) & 0xffff), static_cast<unsigned>(hi & 0xffff),
                static_cast<unsigned>(lo >> 48), static_cast<unsigned long long>(lo & 0xffffffffffffULL));
  return buf;
}

// Decodes one DynamicValue of a request; a failure becomes an error
// diagnostic naming the field.
bool Decode(const tfplugin6::DynamicValue& in, const Type& type, const char* field, Value* out, Diagnostics* diags) {
  auto v = DynamicValueFromProto(in, type);
  if (!v) {
    diags->AddError("Unable to decode " + std::string(field),
                    "The plugin server could not read the " + std::string(field) +
                        " Terraform sent: " + v.error().Message() +
                        "\n\nThis is always a bug in the provider or in Terraform; please report it.");
    // `out` is assigned only on success, so here it still holds what the caller put there. Callers
    // use the false result to skip the provider call.
    return false;
  }
  *out = std::move(*v);
  return true;
}

// Encodes one value of the provider's answer with the schema type. It returns nothing: a failure
// shows only as an added error in `diags`, so callers must convert `diags` to the response after
// their last Encode.
void Encode(const Value& v, const Type& type, const char* field, tfplugin6::DynamicValue* out, Diagnostics* diags) {
  if (Error err = DynamicValueToProto(v, type, out)) {
    diags->AddError("Unable to encode " + std::string(field),
                    "The provider returned a " + std::string(field) + " that does not fit its schema: " +
                        err.Message() + "\n\nThis is always a bug in the provider; please report it.");
  }
}

// provider_meta is informational; a value we cannot read is left null
// rather than failing the call.
Value DecodeMeta(const tfplugin6::DynamicValue& in, const Type& type) {
  auto v = DynamicValueFromProto(in, type);
  // The null carries the schema's type, so the provider gets a typed value in either case.
  return v ? *v : Value::Null(type);
}

// The braces fill the fields by position, so the order here must match the declaration of
// ClientCapabilities. A request that leaves the message out yields false for both, the protobuf
// default.
ClientCapabilities CapabilitiesFromProto(const tfplugin6::ClientCapabilities& c) {
  return ClientCapabilities{c.deferral_allowed(), c.write_only_attributes_allowed()};
}

// Trace lines around every call, so Terraform's log shows where time goes.
class CallLog {
 public:
  // Keeps a reference, not a copy. Handlers declare the Context before the CallLog, so the log
  // object is destroyed first and its closing line still has a live context on every return path.
  explicit CallLog(const Context& ctx) : ctx_(ctx) { LogTrace(ctx_, "Received request"); }
  ~CallLog() { LogTrace(ctx_, "Served request"); }

 private:
  const Context& ctx_;
};

}  // namespace

GrpcProvider::GrpcProvider(std::unique_ptr<ProviderServer> provider, std::shared_ptr<LogSink> sink, std::string module,
                           std::string address)
    : provider_(std::move(provider)), sink_(std::move(sink)), module_(std::move(module)), address_(std::move(address)) {
  // Sets up the first stop context; every call derives from it until StopProvider replaces it.
  std::tie(stop_ctx_, stop_cancel_) = WithCancel(Context::Background());
}

GrpcProvider::~GrpcProvider() {
  // Cancels under the lock because stop_cancel_ is replaced under it. Contexts derived from the
  // current stop context end here.
  std::lock_guard<std::mutex> lock(stop_mu_);
  stop_cancel_();
}

Context GrpcProvider::CallContext(std::string_view rpc, LogFields fields) {
  // Only taking the copy needs the lock. A call keeps the context it copied, so a later swap by
  // StopProvider does not move it to the new one.
  Context base;
  {
    std::lock_guard<std::mutex> lock(stop_mu_);
    base = stop_ctx_;
  }
  Context ctx = WithLogger(base, sink_, module_);
  // The three common fields come first, then those of the caller, such as the resource type. The
  // request ID is drawn anew for each call.
  LogFields all{{"tf_provider_addr", address_}, {"tf_rpc", std::string(rpc)}, {"tf_req_id", RequestID()}};
  for (auto& f : fields) all.push_back(std::move(f));
  return WithLogFields(ctx, std::move(all));
}

const GrpcProvider::Types& GrpcProvider::SchemaTypes(const Context& ctx) {
  // The first caller asks the provider and derives the types while concurrent callers block until
  // that is done. Afterwards types_ is no longer written, which is why the returned reference can
  // be read without a lock. The provider sees the context of whichever call came first.
  std::call_once(types_once_, [&] {
    types_.schema = provider_->GetProviderSchema(ctx);
    const GetProviderSchemaResponse& s = types_.schema;
    // Implied types are derived once here and kept, since nearly every handler needs one to decode
    // its request.
    types_.provider = s.provider.ImpliedType();
    types_.provider_meta = s.provider_meta.ImpliedType();
    for (const auto& [name, schema] : s.resource_schemas) types_.resources.emplace(name, schema.ImpliedType());
    for (const auto& [name, schema] : s.data_source_schemas) {
      types_.data_sources.emplace(name, schema.ImpliedType());
    }
  });
  return types_;
}

// Runs on a background context with the logger but without call fields, and StopProvider does not
// cancel it. The result is dropped because filling the cache is the point.
void GrpcProvider::Prepare() { (void)SchemaTypes(WithLogger(Context::Background(), sink_, module_)); }

// Returns a pointer into the cached map, valid as long as this object lives, or null after adding
// an error. Callers test the pointer before decoding, so an unknown name ends in exactly that one
// diagnostic.
const Type* GrpcProvider::ResourceType(const Context& ctx, const std::string& name, Diagnostics* diags) {
  const auto& t = SchemaTypes(ctx).resources;
  auto it = t.find(name);
  if (it != t.end()) return &it->second;
  diags->AddError("Resource Type Not Found", Sprintf("The provider does not support the resource type %q.", name));
  return nullptr;
}

// The data source counterpart of ResourceType, with the same contract: a pointer into the cache,
// or null and one added error.
const Type* GrpcProvider::DataSourceType(const Context& ctx, const std::string& name, Diagnostics* diags) {
  const auto& t = SchemaTypes(ctx).data_sources;
  auto it = t.find(name);
  if (it != t.end()) return &it->second;
  diags->AddError("Data Source Type Not Found",
                  Sprintf("The provider does not support the data source type %q.", name));
  return nullptr;
}

grpc::Status GrpcProvider::GetMetadata(C*, const tfplugin6::Metadata::Request*, tfplugin6::Metadata::Response* resp) {
  Context ctx = CallContext("GetMetadata", {});
  CallLog log(ctx);
  // Answered from the cached schema response, so the names and capabilities listed here agree with
  // those GetProviderSchema sends.
  const GetProviderSchemaResponse& s = SchemaTypes(ctx).schema;
  resp->mutable_server_capabilities()->set_plan_destroy(s.server_capabilities.plan_destroy);
  resp->mutable_server_capabilities()->set_get_provider_schema_optional(
      s.server_capabilities.get_provider_schema_optional);
  for (const auto& [name, _] : s.resource_schemas) resp->add_resources()->set_type_name(ProtoText(name));
  for (const auto& [name, _] : s.data_source_schemas) resp->add_data_sources()->set_type_name(ProtoText(name));
  // Diagnostics the provider gave with its schemas are cached too, and so are repeated in each
  // answer.
  DiagnosticsToProto(s.diagnostics, resp->mutable_diagnostics());
  return grpc::Status::OK;
}

grpc::Status GrpcProvider::GetProviderSchema(C*, const tfplugin6::GetProviderSchema::Request*,
                                             tfplugin6::GetProviderSchema::Response* resp) {
  Context ctx = CallContext("GetProviderSchema", {});
  CallLog log(ctx);
  const GetProviderSchemaResponse& s = SchemaTypes(ctx).schema;
  SchemaToProto(s.provider, resp->mutable_provider());
  SchemaToProto(s.provider_meta, resp->mutable_provider_meta());
  // Indexing the protobuf map creates the entry, which SchemaToProto then fills in place.
  for (const auto& [name, schema] : s.resource_schemas) {
    SchemaToProto(schema, &(*resp->mutable_resource_schemas())[ProtoText(name)]);
  }
  for (const auto& [name, schema] : s.data_source_schemas) {
    SchemaToProto(schema, &(*resp->mutable_data_source_schemas())[ProtoText(name)]);
  }
  resp->mutable_server_capabilities()->set_plan_destroy(s.server_capabilities.plan_destroy);
  resp->mutable_server_capabilities()->set_get_provider_schema_optional(
      s.server_capabilities.get_provider_schema_optional);
  DiagnosticsToProto(s.diagnostics, resp->mutable_diagnostics());
  return grpc::Status::OK;
}

grpc::Status GrpcProvider::ValidateProviderConfig(C*, const tfplugin6::ValidateProviderConfig::Request* req,
                                                  tfplugin6::ValidateProviderConfig::Response* resp) {
  Context ctx = CallContext("ValidateProviderConfig", {});
  CallLog log(ctx);
  Diagnostics diags;
  ValidateProviderConfigRequest r;
  // The provider is asked only about a config that could be decoded; otherwise the decode error is
  // the whole answer.
  if (Decode(req->config(), SchemaTypes(ctx).provider, "config", &r.config, &diags)) {
    diags.Append(provider_->ValidateProviderConfig(ctx, r).diagnostics);
  }
  DiagnosticsToProto(diags, resp->mutable_diagnostics());
  return grpc::Status::OK;
}

grpc::Status GrpcProvider::ValidateResourceConfig(C*, const tfplugin6::ValidateResourceConfig::Request* req,
                                                  tfplugin6::ValidateResourceConfig::Response* resp) {
  Context ctx = CallContext("ValidateResourceConfig", {{"tf_resource_type", req->type_name()}});
  CallLog log(ctx);
  Diagnostics diags;
  // The empty braces hold the place of the config, which Decode fills below once the type is
  // known.
  ValidateResourceConfigRequest r{req->type_name(), {}, CapabilitiesFromProto(req->client_capabilities())};
  const Type* t = ResourceType(ctx, req->type_name(), &diags);
  if (t && Decode(req->config(), *t, "config", &r.config, &diags)) {
    diags.Append(provider_->ValidateResourceConfig(ctx, r).diagnostics);
  }
  DiagnosticsToProto(diags, resp->mutable_diagnostics());
  return grpc::Status::OK;
}

grpc::Status GrpcProvider::ValidateDataResourceConfig(C*, const tfplugin6::ValidateDataResourceConfig::Request* req,
                                                      tfplugin6::ValidateDataResourceConfig::Response* resp) {
  Context ctx = CallContext("ValidateDataResourceConfig", {{"tf_data_source_type", req->type_name()}});
  CallLog log(ctx);
  Diagnostics diags;
  ValidateDataResourceConfigRequest r{req->type_name(), {}};
  const Type* t = DataSourceType(ctx, req->type_name(), &diags);
  // Short-circuiting matters: with an unknown type `t` is null and must not be dereferenced.
  if (t && Decode(req->config(), *t, "config", &r.config, &diags)) {
    diags.Append(provider_->ValidateDataResourceConfig(ctx, r).diagnostics);
  }
  DiagnosticsToProto(diags, resp->mutable_diagnostics());
  return grpc::Status::OK;
}

grpc::Status GrpcProvider::UpgradeResourceState(C*, const tfplugin6::UpgradeResourceState::Request* req,
                                                tfplugin6::UpgradeResourceState::Response* resp) {
  Context ctx = CallContext("UpgradeResourceState", {{"tf_resource_type", req->type_name()}});
  CallLog log(ctx);
  Diagnostics diags;
  const Type* t = ResourceType(ctx, req->type_name(), &diags);
  if (t) {
    UpgradeResourceStateRequest r;
    r.type_name = req->type_name();
    r.version = req->version();
    // The stored state is handed over undecoded, as JSON or as flatmap entries, because it may
    // have been written under an older schema version. Only the upgraded result is tied to the
    // current type.
    r.raw_state.json = req->raw_state().json();
    for (const auto& [k, v] : req->raw_state().flatmap()) r.raw_state.flatmap.emplace(k, v);
    UpgradeResourceStateResponse out = provider_->UpgradeResourceState(ctx, r);
    diags.Append(out.diagnostics);
    // Warnings do not hold the state back; an error does, and the response then carries
    // diagnostics only.
    if (!out.diagnostics.HasError()) {
      Encode(out.upgraded_state, *t, "upgraded_state", resp->mutable_upgraded_state(), &diags);
    }
  }
  DiagnosticsToProto(diags, resp->mutable_diagnostics());
  return grpc::Status::OK;
}

grpc::Status GrpcProvider::ConfigureProvider(C*, const tfplugin6::ConfigureProvider::Request* req,
                                             tfplugin6::ConfigureProvider::Response* resp) {
  Context ctx = CallContext("ConfigureProvider", {});
  CallLog log(ctx);
  Diagnostics diags;
  ConfigureProviderRequest r{req->terraform_version(), {}, CapabilitiesFromProto(req->client_capabilities())};
  // The config is decoded with the provider's own schema type, so no lookup by name can fail here.
  if (Decode(req->config(), SchemaTypes(ctx).provider, "config", &r.config, &diags)) {
    diags.Append(provider_->ConfigureProvider(ctx, r).diagnostics);
  }
  DiagnosticsToProto(diags, resp->mutable_diagnostics());
  return grpc::Status::OK;
}

grpc::Status GrpcProvider::ReadResource(C*, const tfplugin6::ReadResource::Request* req,
                                        tfplugin6::ReadResource::Response* resp) {
  Context ctx = CallContext("ReadResource", {{"tf_resource_type", req->type_name()}});
  CallLog log(ctx);
  Diagnostics diags;
  const Type* t = ResourceType(ctx, req->type_name(), &diags);
  ReadResourceRequest r;
  r.type_name = req->type_name();
  r.private_state = req->private_();
  r.client_capabilities = CapabilitiesFromProto(req->client_capabilities());
  if (t && Decode(req->current_state(), *t, "current_state", &r.current_state, &diags)) {
    r.provider_meta = DecodeMeta(req->provider_meta(), SchemaTypes(ctx).provider_meta);
    ReadResourceResponse out = provider_->ReadResource(ctx, r);
    // Unlike planning, the new state is encoded without checking for errors first, so a failed
    // read still sends the state and private bytes the provider returned.
    diags.Append(out.diagnostics);
    Encode(out.new_state, *t, "new_state", resp->mutable_new_state(), &diags);
    resp->set_private_(out.private_state);
  } else if (t) {
    // Keep what Terraform has when we could not read the request.
    *resp->mutable_new_state() = req->current_state();
    resp->set_private_(req->private_());
  }
  DiagnosticsToProto(diags, resp->mutable_diagnostics());
  return grpc::Status::OK;
}

grpc::Status GrpcProvider::PlanResourceChange(C*, const tfplugin6::PlanResourceChange::Request* req,
                                              tfplugin6::PlanResourceChange::Response* resp) {
  Context ctx = CallContext("PlanResourceChange", {{"tf_resource_type", req->type_name()}});
  CallLog log(ctx);
  Diagnostics diags;
  const Type* t = ResourceType(ctx, req->type_name(), &diags);
  PlanResourceChangeRequest r;
  r.type_name = req->type_name();
  r.prior_private = req->prior_private();
  r.client_capabilities = CapabilitiesFromProto(req->client_capabilities());
  // The decodes run left to right and stop at the first failure, so one request yields at most one
  // decode error, and the provider sees either all three values or no call.
  if (t && Decode(req->prior_state(), *t, "prior_state", &r.prior_state, &diags) &&
      Decode(req->proposed_new_state(), *t, "proposed_new_state", &r.proposed_new_state, &diags) &&
      Decode(req->config(), *t, "config", &r.config, &diags)) {
    r.provider_meta = DecodeMeta(req->provider_meta(), SchemaTypes(ctx).provider_meta);
    PlanResourceChangeResponse out = provider_->PlanResourceChange(ctx, r);
    diags.Append(out.diagnostics);
    // A failed plan sends no planned state, replacement paths or private bytes.
    if (!out.diagnostics.HasError()) {
      Encode(out.planned_state, *t, "planned_state", resp->mutable_planned_state(), &diags);
      for (const auto& p : out.requires_replace) PathToProto(p, resp->add_requires_replace());
      resp->set_planned_private(out.planned_private);
    }
  }
  DiagnosticsToProto(diags, resp->mutable_diagnostics());
  return grpc::Status::OK;
}

grpc::Status GrpcProvider::ApplyResourceChange(C*, const tfplugin6::ApplyResourceChange::Request* req,
                                               tfplugin6::ApplyResourceChange::Response* resp) {
  Context ctx = CallContext("ApplyResourceChange", {{"tf_resource_type", req->type_name()}});
  CallLog log(ctx);
  Diagnostics diags;
  const Type* t = ResourceType(ctx, req->type_name(), &diags);
  ApplyResourceChangeRequest r;
  r.type_name = req->type_name();
  r.planned_private = req->planned_private();
  // Prior state, planned state and config share the resource's type and must all decode before
  // anything is applied; if one fails, the provider is not called and no new state is sent.
  if (t && Decode(req->prior_state(), *t, "prior_state", &r.prior_state, &diags) &&
      Decode(req->planned_state(), *t, "planned_state", &r.planned_state, &diags) &&
      Decode(req->config(), *t, "config", &r.config, &diags)) {
    r.provider_meta = DecodeMeta(req->provider_meta(), SchemaTypes(ctx).provider_meta);
    ApplyResourceChangeResponse out = provider_->ApplyResourceChange(ctx, r);
    diags.Append(out.diagnostics);
    // Sent on errors too: Terraform records what the provider says exists.
    Encode(out.new_state, *t, "new_state", resp->mutable_new_state(), &diags);
    resp->set_private_(out.private_state);
  }
  DiagnosticsToProto(diags, resp->mutable_diagnostics());
  return grpc::Status::OK;
}

grpc::Status GrpcProvider::ImportResourceState(C*, const tfplugin6::ImportResourceState::Request* req,
                                               tfplugin6::ImportResourceState::Response* resp) {
  Context ctx = CallContext("ImportResourceState", {{"tf_resource_type", req->type_name()}});
  CallLog log(ctx);
  Diagnostics diags;
  // Here only the existence of the requested type matters; each imported object is encoded with
  // its own type below.
  if (ResourceType(ctx, req->type_name(), &diags)) {
    ImportResourceStateRequest r{req->type_name(), req->id(), CapabilitiesFromProto(req->client_capabilities())};
    ImportResourceStateResponse out = provider_->ImportResourceState(ctx, r);
    diags.Append(out.diagnostics);
    if (!out.diagnostics.HasError()) {
      for (const auto& imp : out.imported_resources) {
        // One import may return objects of several types, so each name is looked up again. An
        // unknown one adds an error and is skipped, while the others are still sent.
        const Type* t = ResourceType(ctx, imp.type_name, &diags);
        if (!t) continue;
        auto* ir = resp->add_imported_resources();
        ir->set_type_name(ProtoText(imp.type_name));
        Encode(imp.state, *t, "imported state", ir->mutable_state(), &diags);
        ir->set_private_(imp.private_state);
      }
    }
  }
  DiagnosticsToProto(diags, resp->mutable_diagnostics());
  return grpc::Status::OK;
}

grpc::Status GrpcProvider::ReadDataSource(C*, const tfplugin6::ReadDataSource::Request* req,
                                          tfplugin6::ReadDataSource::Response* resp) {
  Context ctx = CallContext("ReadDataSource", {{"tf_data_source_type", req->type_name()}});
  CallLog log(ctx);
  Diagnostics diags;
  const Type* t = DataSourceType(ctx, req->type_name(), &diags);
  ReadDataSourceRequest r;
  r.type_name = req->type_name();
  r.client_capabilities = CapabilitiesFromProto(req->client_capabilities());
  if (t && Decode(req->config(), *t, "config", &r.config, &diags)) {
    r.provider_meta = DecodeMeta(req->provider_meta(), SchemaTypes(ctx).provider_meta);
    ReadDataSourceResponse out = provider_->ReadDataSource(ctx, r);
    diags.Append(out.diagnostics);
    // As in planning, the state is sent only when the provider reported no error.
    if (!out.diagnostics.HasError()) Encode(out.state, *t, "state", resp->mutable_state(), &diags);
  }
  DiagnosticsToProto(diags, resp->mutable_diagnostics());
  return grpc::Status::OK;
}

void GrpcProvider::Close() {
  std::lock_guard<std::mutex> lock(stop_mu_);
  // Set under the same lock as the cancel, so a StopProvider that runs later sees it and leaves
  // the ended context in place; calls made from then on start out cancelled.
  closed_ = true;
  stop_cancel_();
}

grpc::Status GrpcProvider::StopProvider(C*, const tfplugin6::StopProvider::Request*,
                                        tfplugin6::StopProvider::Response* resp) {
  // Taken before the cancel below, so this context descends from the one about to end.
  Context ctx = CallContext("StopProvider", {});
  CallLog log(ctx);
  {
    // Running calls see their context end; later calls get a fresh one, as
    // Terraform may go on (e.g. to save state) after asking us to stop.
    std::lock_guard<std::mutex> lock(stop_mu_);
    stop_cancel_();
    if (!closed_) std::tie(stop_ctx_, stop_cancel_) = WithCancel(Context::Background());
  }
  // The provider's own stop work would otherwise begin on a cancelled context; WithoutCancel
  // detaches it from the cancellation while deriving from the same call context. The lock is
  // released by now, so new calls can start while the provider is stopping.
  resp->set_error(ProtoText(provider_->StopProvider(WithoutCancel(ctx))));
  return grpc::Status::OK;
}

}  // namespace platform::tfplugin
