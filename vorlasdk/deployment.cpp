/*
 * Holds the deployment settings as a table of command-line, environment and YAML options, converts
 * them to JSON and back, and fetches them and other server information over HTTP. The Fields
 * overloads name the JSON keys of the settings records, and JSONWriter and JSONReader walk them
 * recursively, stopping at the first error. DeploymentValues::Options builds options that point
 * into the record it is called on, so that record must stay in place while they are used.
 * WithoutSecrets joins the two: a JSON round trip makes the copy, and the copy's options marked
 * secret are then cleared.
 */
#include "vorlasdk/deployment.h"

#include <cstdlib>
#include <type_traits>
#include <typeinfo>

#include "buildinfo/buildinfo.h"
#include "platform/base/errors.h"
#include "platform/base/format.h"
#include "platform/base/strings.h"
#include "vorlad/agentmetrics/labels.h"
#include "vorlad/workspaceapps/appurl/appurl.h"
#include "vorlasdk/core.h"
#include "vorlasdk/endpoint.h"
#include "vorlasdk/error.h"

namespace vorlasdk {
namespace {

using nlohmann::ordered_json;
using platform::Errorf;
using tolvan::Json;
namespace yaml = platform::yaml;

// ---------------------------------------------------------------------------
// The JSON form of the settings records: each record lists its keys once, in
// declaration order, and one writer and one reader walk those lists.

constexpr bool kOmit = true;

// A Fields overload is the single list of a record's JSON keys: it calls f with the key, the field
// by reference and, where wanted, kOmit. The order of the calls is the key order of the written
// JSON, because JSONWriter fills an ordered_json. A field that is not listed is neither written
// nor read, and so is also lost in the copy that WithoutSecrets makes.
template <class F>
void Fields(DERPServerConfig& r, F& f) {
  f("enable", r.Enable);
  f("region_id", r.RegionID);
  f("region_code", r.RegionCode);
  f("region_name", r.RegionName);
  f("stun_addresses", r.STUNAddresses);
  f("relay_url", r.RelayURL);
}
// These keys differ from the ones the option table uses in YAML: path here is configPath there,
// and block_direct is blockDirect. Renaming a key in one place does not rename it in the other.
template <class F>
void Fields(DERPConfig& r, F& f) {
  f("block_direct", r.BlockDirect);
  f("force_websockets", r.ForceWebSockets);
  f("url", r.URL);
  f("path", r.Path);
}
// Both members are records themselves, so the writer and reader recurse into their own Fields
// lists and the JSON nests as server and config objects.
template <class F>
void Fields(DERP& r, F& f) {
  f("server", r.Server);
  f("config", r.Config);
}
// None of these fields passes kOmit, so they are written even when false or empty. The same holds
// for the other nested records, apart from the marked fields of SessionLifetime.
template <class F>
void Fields(PrometheusConfig& r, F& f) {
  f("enable", r.Enable);
  f("address", r.Address);
  f("collect_agent_stats", r.CollectAgentStats);
  f("collect_db_metrics", r.CollectDBMetrics);
  f("aggregate_agent_stats_by", r.AggregateAgentStatsBy);
}
template <class F>
void Fields(PprofConfig& r, F& f) {
  f("enable", r.Enable);
  f("address", r.Address);
}
// The client secret is listed like an ordinary field, so the JSON form carries it. Removing it is
// the job of WithoutSecrets, which goes by the option table's secret mark and not by this list.
template <class F>
void Fields(OAuth2GithubConfig& r, F& f) {
  f("client_id", r.ClientID);
  f("client_secret", r.ClientSecret);
  f("allowed_orgs", r.AllowedOrgs);
  f("allowed_teams", r.AllowedTeams);
  f("allow_signups", r.AllowSignups);
  f("allow_everyone", r.AllowEveryone);
  f("enterprise_base_url", r.EnterpriseBaseURL);
}
template <class F>
void Fields(OAuth2Config& r, F& f) {
  f("github", r.Github);
}
// The key groups_field belongs to the member GroupField, plural in JSON and singular in the
// record. The other keys follow their members more closely, so this one is easy to break when keys
// are regenerated from names.
template <class F>
void Fields(OIDCConfig& r, F& f) {
  f("allow_signups", r.AllowSignups);
  f("client_id", r.ClientID);
  f("client_secret", r.ClientSecret);
  f("client_key_file", r.ClientKeyFile);
  f("client_cert_file", r.ClientCertFile);
  f("email_domain", r.EmailDomain);
  f("issuer_url", r.IssuerURL);
  f("scopes", r.Scopes);
  f("ignore_email_verified", r.IgnoreEmailVerified);
  f("username_field", r.UsernameField);
  f("name_field", r.NameField);
  f("email_field", r.EmailField);
  f("auth_url_params", r.AuthURLParams);
  f("ignore_user_info", r.IgnoreUserInfo);
  f("organization_field", r.OrganizationField);
  f("organization_mapping", r.OrganizationMapping);
  f("organization_assign_default", r.OrganizationAssignDefault);
  f("group_auto_create", r.GroupAutoCreate);
  f("group_regex_filter", r.GroupRegexFilter);
  f("group_allow_list", r.GroupAllowList);
  f("groups_field", r.GroupField);
  f("group_mapping", r.GroupMapping);
  f("user_role_field", r.UserRoleField);
  f("user_role_mapping", r.UserRoleMapping);
  f("user_roles_default", r.UserRolesDefault);
  f("sign_in_text", r.SignInText);
  f("icon_url", r.IconURL);
  f("signups_disabled_text", r.SignupsDisabledText);
  f("skip_issuer_checks", r.SkipIssuerChecks);
}
template <class F>
void Fields(TelemetryConfig& r, F& f) {
  f("enable", r.Enable);
  f("trace", r.Trace);
  f("url", r.URL);
}
// The keys cert_file and key_file are singular although their members are CertFiles and KeyFiles.
// Readers of the JSON depend on the key text, so the members can be renamed freely but the keys
// cannot.
template <class F>
void Fields(TLSConfig& r, F& f) {
  f("enable", r.Enable);
  f("address", r.Address);
  f("redirect_http", r.RedirectHTTP);
  f("cert_file", r.CertFiles);
  f("client_auth", r.ClientAuth);
  f("client_ca_file", r.ClientCAFile);
  f("key_file", r.KeyFiles);
  f("min_version", r.MinVersion);
  f("client_cert_file", r.ClientCertFile);
  f("client_key_file", r.ClientKeyFile);
  f("supported_ciphers", r.SupportedCiphers);
  f("allow_insecure_ciphers", r.AllowInsecureCiphers);
}
template <class F>
void Fields(TraceConfig& r, F& f) {
  f("enable", r.Enable);
  f("honeycomb_api_key", r.HoneycombAPIKey);
  f("capture_logs", r.CaptureLogs);
  f("data_dog", r.DataDog);
}
// The pre-shared key daemon_psk is part of the JSON form. Its row in the option table carries the
// S mark, which is what lets WithoutSecrets clear it.
template <class F>
void Fields(ProvisionerConfig& r, F& f) {
  f("daemons", r.Daemons);
  f("daemon_types", r.DaemonTypes);
  f("daemon_poll_interval", r.DaemonPollInterval);
  f("daemon_poll_jitter", r.DaemonPollJitter);
  f("force_cancel_interval", r.ForceCancelInterval);
  f("daemon_psk", r.DaemonPSK);
}
template <class F>
void Fields(RateLimitConfig& r, F& f) {
  f("disable_all", r.DisableAll);
  f("api", r.API);
}
template <class F>
void Fields(SwaggerConfig& r, F& f) {
  f("enable", r.Enable);
}
// The filter is written as log_filter, while the three output locations keep their plain names.
template <class F>
void Fields(LoggingConfig& r, F& f) {
  f("log_filter", r.Filter);
  f("human", r.Human);
  f("json", r.JSON);
  f("stackdriver", r.Stackdriver);
}
template <class F>
void Fields(DangerousConfig& r, F& f) {
  f("allow_path_app_sharing", r.AllowPathAppSharing);
  f("allow_path_app_site_owner_access", r.AllowPathAppSiteOwnerAccess);
  f("allow_all_cors", r.AllowAllCors);
}
// The one nested record with kOmit on some of its fields: three keys disappear when their value is
// empty, while default_duration is written even when zero. The token members end in Duration but
// their keys end in lifetime.
template <class F>
void Fields(SessionLifetime& r, F& f) {
  f("disable_expiry_refresh", r.DisableExpiryRefresh, kOmit);
  f("default_duration", r.DefaultDuration);
  f("default_token_lifetime", r.DefaultTokenDuration, kOmit);
  f("max_token_lifetime", r.MaximumTokenDuration, kOmit);
}
template <class F>
void Fields(SupportConfig& r, F& f) {
  f("links", r.Links);
}
// These two keys are spelled like the member names, in capitals and without underscores, unlike
// the rest of the settings. Lookups are case-sensitive, so a change to snake case would make the
// reader skip existing data without an error.
template <class F>
void Fields(SSHConfig& r, F& f) {
  f("DeploymentName", r.DeploymentName);
  f("SSHConfigOptions", r.SSHConfigOptions);
}
template <class F>
void Fields(UserQuietHoursScheduleConfig& r, F& f) {
  f("default_schedule", r.DefaultSchedule);
  f("allow_user_custom", r.AllowUserCustom);
}
template <class F>
void Fields(HealthcheckConfig& r, F& f) {
  f("refresh", r.Refresh);
  f("threshold_database", r.ThresholdDatabase);
}
template <class F>
void Fields(NotificationsEmailAuthConfig& r, F& f) {
  f("identity", r.Identity);
  f("username", r.Username);
  f("password", r.Password);
  f("password_file", r.PasswordFile);
}
template <class F>
void Fields(NotificationsEmailTLSConfig& r, F& f) {
  f("start_tls", r.StartTLS);
  f("server_name", r.ServerName);
  f("insecure_skip_verify", r.InsecureSkipVerify);
  f("ca_file", r.CAFile);
  f("cert_file", r.CertFile);
  f("key_file", r.KeyFile);
}
template <class F>
void Fields(NotificationsEmailConfig& r, F& f) {
  f("from", r.From);
  f("smarthost", r.Smarthost);
  f("hello", r.Hello);
  f("auth", r.Auth);
  f("tls", r.TLS);
  f("force_tls", r.ForceTLS);
}
template <class F>
void Fields(NotificationsWebhookConfig& r, F& f) {
  f("endpoint", r.Endpoint);
}
// Three keys do not match their members: sync_interval and sync_buffer_size leave out the Store
// prefix, and the SMTP record is written as email.
template <class F>
void Fields(NotificationsConfig& r, F& f) {
  f("max_send_attempts", r.MaxSendAttempts);
  f("retry_interval", r.RetryInterval);
  f("sync_interval", r.StoreSyncInterval);
  f("sync_buffer_size", r.StoreSyncBufferSize);
  f("lease_period", r.LeasePeriod);
  f("lease_count", r.LeaseCount);
  f("fetch_interval", r.FetchInterval);
  f("method", r.Method);
  f("dispatch_timeout", r.DispatchTimeout);
  f("email", r.SMTP);
  f("webhook", r.Webhook);
}
// Every top-level key is left out when empty (values that are always
// written, such as URLs and nested records, are never empty).
template <class F>
void Fields(DeploymentValues& r, F& f) {
  // The third argument drops a top-level key when IsEmpty says so for the field's type. On
  // reading, a missing key leaves the field as it was, so an omitted empty value comes back as
  // empty in a fresh record whose default is empty too.
  f("verbose", r.Verbose, kOmit);
  f("access_url", r.AccessURL, kOmit);
  f("wildcard_access_url", r.WildcardAccessURL, kOmit);
  f("docs_url", r.DocsURL, kOmit);
  f("redirect_to_access_url", r.RedirectToAccessURL, kOmit);
  f("http_address", r.HTTPAddress, kOmit);
  f("autobuild_poll_interval", r.AutobuildPollInterval, kOmit);
  f("job_hang_detector_interval", r.JobHangDetectorInterval, kOmit);
  f("derp", r.DERP, kOmit);
  f("prometheus", r.Prometheus, kOmit);
  f("pprof", r.Pprof, kOmit);
  f("proxy_trusted_headers", r.ProxyTrustedHeaders, kOmit);
  f("proxy_trusted_origins", r.ProxyTrustedOrigins, kOmit);
  f("cache_directory", r.CacheDir, kOmit);
  f("in_memory_database", r.InMemoryDatabase, kOmit);
  f("ephemeral_deployment", r.EphemeralDeployment, kOmit);
  // The connection URL may hold credentials, and it is part of the JSON form until WithoutSecrets
  // has cleared it through its secret option.
  f("pg_connection_url", r.PostgresURL, kOmit);
  f("pg_auth", r.PostgresAuth, kOmit);
  f("oauth2", r.OAuth2, kOmit);
  f("oidc", r.OIDC, kOmit);
  f("telemetry", r.Telemetry, kOmit);
  f("tls", r.TLS, kOmit);
  f("trace", r.Trace, kOmit);
  f("secure_auth_cookie", r.SecureAuthCookie, kOmit);
  f("strict_transport_security", r.StrictTransportSecurity, kOmit);
  f("strict_transport_security_options", r.StrictTransportSecurityOptions, kOmit);
  f("ssh_keygen_algorithm", r.SSHKeygenAlgorithm, kOmit);
  f("metrics_cache_refresh_interval", r.MetricsCacheRefreshInterval, kOmit);
  f("agent_stat_refresh_interval", r.AgentStatRefreshInterval, kOmit);
  f("agent_fallback_troubleshooting_url", r.AgentFallbackTroubleshootingURL, kOmit);
  f("browser_only", r.BrowserOnly, kOmit);
  f("scim_api_key", r.SCIMAPIKey, kOmit);
  f("external_token_encryption_keys", r.ExternalTokenEncryptionKeys, kOmit);
  f("provisioner", r.Provisioner, kOmit);
  f("rate_limit", r.RateLimit, kOmit);
  f("experiments", r.Experiments, kOmit);
  f("update_check", r.UpdateCheck, kOmit);
  f("swagger", r.Swagger, kOmit);
  f("logging", r.Logging, kOmit);
  f("dangerous", r.Dangerous, kOmit);
  f("disable_path_apps", r.DisablePathApps, kOmit);
  // The member is called Sessions but the key is session_lifetime. As a nested record it is never
  // empty, so the object is present even if its omittable fields are gone.
  f("session_lifetime", r.Sessions, kOmit);
  f("disable_password_auth", r.DisablePasswordAuth, kOmit);
  f("support", r.Support, kOmit);
  f("external_auth", r.ExternalAuthConfigs, kOmit);
  // The key is config_ssh, with the words the other way round from the member SSHConfig.
  f("config_ssh", r.SSHConfig, kOmit);
  f("zembrel_host", r.ZembrelHost, kOmit);
  f("disable_owner_workspace_exec", r.DisableOwnerWorkspaceExec, kOmit);
  f("proxy_health_status_interval", r.ProxyHealthStatusInterval, kOmit);
  f("enable_terraform_debug_mode", r.EnableTerraformDebugMode, kOmit);
  f("user_quiet_hours_schedule", r.UserQuietHoursSchedule, kOmit);
  f("web_terminal_renderer", r.WebTerminalRenderer, kOmit);
  f("allow_workspace_renames", r.AllowWorkspaceRenames, kOmit);
  f("healthcheck", r.Healthcheck, kOmit);
  f("cli_upgrade_message", r.CLIUpgradeMessage, kOmit);
  f("terms_of_service_url", r.TermsOfServiceURL, kOmit);
  f("notifications", r.Notifications, kOmit);
  f("additional_csp_policy", r.AdditionalCSPPolicy, kOmit);
  f("config", r.Config, kOmit);
  f("write_config", r.WriteConfig, kOmit);
  f("address", r.Address, kOmit);
}

// Empty for its kind; values of other kinds and records are never empty.
bool IsEmpty(const tolvan::Bool& v) { return !v.Value(); }
// A number that was set to 0 on purpose counts as empty as well, so with kOmit the output does not
// tell it from one that was never set.
bool IsEmpty(const tolvan::Int64& v) { return v.Value() == 0; }
bool IsEmpty(const tolvan::Duration& v) { return v.Value() == 0; }
bool IsEmpty(const tolvan::StringValue& v) { return v.Value().empty(); }
bool IsEmpty(const tolvan::StringArray& v) { return v.Value().empty(); }
bool IsEmpty(const tolvan::YAMLConfigPath& v) { return v.Value().empty(); }
// For fields that are plain strings and not option values; JSONWriter and JSONReader have a branch
// of their own for these.
bool IsEmpty(const std::string& v) { return v.empty(); }
template <class T>
bool IsEmpty(const T&) {
  // Reached by nested records, URLs and the value types without an overload above. The template
  // matches its argument exactly and so wins over a conversion to a base class: a type derived
  // from one of the types above lands here too, and needs its own overload if it is to be omitted
  // when empty.
  return false;
}

// Picks the branch in the writer and the reader at compile time: option values convert themselves,
// strings are copied, and what remains is taken for a record with a Fields overload. A field of a
// plain type such as int therefore fails to compile until a branch is added for it.
template <class T>
constexpr bool kIsValue = std::is_base_of_v<tolvan::Value, T>;

// The visitor passed to Fields when writing. It puts one key into *out per call, keeps the first
// error in err and does nothing once err is set, which lets the Fields lists run on without
// checking results. The caller has to look at err before it uses *out.
struct JSONWriter {
  ordered_json* out;
  platform::Error err;

  template <class T>
  void operator()(const char* key, T& v, bool omit = false) {
    if (err) return;
    // Left out before any conversion is tried, so an omitted value cannot cause an error either.
    if (omit && IsEmpty(v)) return;
    if constexpr (kIsValue<T>) {
      // ValueJSON gives the value in the option library's own JSON type. The result is dumped to
      // text and parsed again to get an ordered_json, which keeps the keys in the order they were
      // added.
      auto j = tolvan::ValueJSON(&v);
      if (!j) {
        err = Errorf("json: error calling MarshalJSON for %s: %w", key, j.error());
        return;
      }
      (*out)[key] = ordered_json::parse(j->dump());
    } else if constexpr (std::is_same_v<T, std::string>) {
      (*out)[key] = v;
    } else {
      // A record is written into an object of its own first and attached to the parent only when
      // it is complete, so a failing field leaves no half-written object under this key.
      ordered_json sub = ordered_json::object();
      JSONWriter w{&sub, nullptr};
      Fields(v, w);
      if (w.err) {
        // The inner error is passed up unchanged. Its text names the innermost key, such as
        // region_id, and not the path derp, server, region_id.
        err = w.err;
        return;
      }
      (*out)[key] = std::move(sub);
    }
  }
};

// The visitor passed to Fields when reading. It looks up one key per call, so the order of the
// keys in the input does not matter and keys that no Fields list names are ignored. Like the
// writer it keeps the first error and skips the fields after it; fields read before the error keep
// their new values.
struct JSONReader {
  const ordered_json* in;
  platform::Error err;

  // The flag is accepted so that the same Fields lists serve both visitors, and it has no effect
  // here: a missing key is allowed for fields with and without kOmit.
  template <class T>
  void operator()(const char* key, T& v, bool = false) {
    if (err) return;
    auto it = in->find(key);
    // A missing key leaves the field untouched instead of resetting it, so defaults that were
    // already in the record survive.
    if (it == in->end()) return;
    if constexpr (kIsValue<T>) {
      // The same conversion through text as in the writer, in the other direction. A JSON null is
      // not filtered out here, as it is for strings and records below; what it means is up to the
      // value type.
      if (platform::Error e = tolvan::SetValueJSON(&v, Json::parse(it->dump()))) err = Errorf("decode %q: %w", key, e);
    } else if constexpr (std::is_same_v<T, std::string>) {
      // Null reads like a missing key and keeps the current string.
      if (it->is_null()) return;
      if (!it->is_string()) {
        err = Errorf("decode %q: expected a string, got %s", key, std::string(it->type_name()));
        return;
      }
      v = it->template get<std::string>();
    } else {
      if (it->is_null()) return;
      // Checked before recursing, because the nested reader calls find on the value and takes it
      // for an object.
      if (!it->is_object()) {
        err = Errorf("decode %q: expected an object, got %s", key, std::string(it->type_name()));
        return;
      }
      // The nested reader starts without an error and looks keys up in the sub-object alone, so
      // equal names such as enable in different records do not clash.
      JSONReader r{&*it, nullptr};
      Fields(v, r);
      // The nested error already names its key and is not wrapped again; if there was none, this
      // keeps err empty.
      err = r.err;
    }
  }
};

// ---------------------------------------------------------------------------
// Structured setting records in YAML and JSON.

template <class T>
platform::Error ReadYAMLField(const yaml::Node& n, const char* key, T* out) {
  // A mapping node stores its keys and values alternately in children: for name, Docs, target, x
  // the key target is at index 2 and its value at index 3. The bound i + 1 keeps the value access
  // inside the list if a key comes last without a value. With a repeated key the first one wins.
  for (size_t i = 0; i + 1 < n.children.size(); i += 2) {
    if (n.children[i].value == key) return tolvan::StructCodec<T>::FromYAML(n.children[i + 1], out);
  }
  // A missing key is no error and leaves *out as it was.
  return nullptr;
}
// Appends one key and its value to a mapping node. The shared err argument makes a series of calls
// stop at the first failure, so the caller checks once at the end.
template <class T>
void WriteYAMLField(yaml::Node* m, const char* key, const T& v, platform::Error* err) {
  if (*err) return;
  auto node = tolvan::StructCodec<T>::ToYAML(v);
  // The value is converted before the key is appended. In the other order a failed conversion
  // would leave a key without its value, and the pairs after it would be shifted by one.
  if (!node) {
    *err = node.error();
    return;
  }
  // Key first, then value: ReadYAMLField relies on this alternation.
  m->children.push_back(yaml::Node::Scalar(key));
  m->children.push_back(std::move(*node));
}
// The JSON counterpart of ReadYAMLField: a missing key leaves *out unchanged and a present one is
// decoded by the codec of the field's type. The callers check first that j is an object.
template <class T>
platform::Error ReadJSONField(const Json& j, const char* key, T* out) {
  auto it = j.find(key);
  if (it == j.end()) return nullptr;
  return tolvan::StructCodec<T>::FromJSON(*it, out);
}

// Gives the codecs below one way to report a node of the wrong kind; into is the name of the type
// that was being decoded.
platform::Error NotMapping(const yaml::Node& n, std::string_view into) {
  return tolvan::detail::YAMLTypeError(n, into);
}

}  // namespace
}  // namespace vorlasdk

namespace tolvan {

using vorlasdk::ExternalAuthConfig;
using vorlasdk::LinkConfig;

// Writes the keys name, target and icon in that order, empty strings included, so the mapping has
// three pairs whatever the values are.
Result<yaml::Node> StructCodec<LinkConfig>::ToYAML(const LinkConfig& v) {
  yaml::Node m = yaml::Node::Mapping();
  platform::Error err;
  vorlasdk::WriteYAMLField(&m, "name", v.Name, &err);
  vorlasdk::WriteYAMLField(&m, "target", v.Target, &err);
  vorlasdk::WriteYAMLField(&m, "icon", v.Icon, &err);
  // The three writes share err, so this one check covers them; the unfinished mapping is dropped.
  if (err) return err;
  return m;
}
// A null node means nothing was given and leaves *out unchanged. Otherwise the fields are read in
// turn up to the first error, and those read before it stay changed, so a caller that needs all or
// nothing should decode into a temporary.
platform::Error StructCodec<LinkConfig>::FromYAML(const yaml::Node& n, LinkConfig* out) {
  if (n.IsNull()) return nullptr;
  // The kind is checked first because ReadYAMLField goes through the children as pairs. In a
  // sequence of strings it would otherwise take elements for keys.
  if (n.kind != yaml::Kind::kMapping) return vorlasdk::NotMapping(n, Name());
  RETURN_IF_ERROR(vorlasdk::ReadYAMLField(n, "name", &out->Name));
  RETURN_IF_ERROR(vorlasdk::ReadYAMLField(n, "target", &out->Target));
  return vorlasdk::ReadYAMLField(n, "icon", &out->Icon);
}
// Uses the same three keys as the YAML form, so a link reads the same in both. Unlike ToYAML it
// has no error to report.
Json StructCodec<LinkConfig>::ToJSON(const LinkConfig& v) {
  return Json{{"name", v.Name}, {"target", v.Target}, {"icon", v.Icon}};
}
// Follows the same rules as FromYAML: null and missing keys keep the current fields, another kind
// of value is an error, and the first field that fails ends the decoding.
platform::Error StructCodec<LinkConfig>::FromJSON(const Json& j, LinkConfig* out) {
  if (j.is_null()) return nullptr;
  if (!j.is_object()) return detail::JSONTypeError(j, Name());
  RETURN_IF_ERROR(vorlasdk::ReadJSONField(j, "name", &out->Name));
  RETURN_IF_ERROR(vorlasdk::ReadJSONField(j, "target", &out->Target));
  return vorlasdk::ReadJSONField(j, "icon", &out->Icon);
}

// The keys of an external authentication provider; `json` is false for the
// ones that exist in YAML only.
template <class F>
void ExternalAuthFields(ExternalAuthConfig& v, F&& f) {
  // The order of these calls is the order of the keys in the YAML output. A new key needs one line
  // here to take part in the four conversions below.
  f("type", v.Type, true);
  f("client_id", v.ClientID, true);
  // Being YAML-only, the secret does not appear in ToJSON's output, and a client_secret key in
  // JSON input is ignored by FromJSON. A provider that passes through both into a fresh record
  // arrives without it.
  f("client_secret", v.ClientSecret, false);
  f("id", v.ID, true);
  f("auth_url", v.AuthURL, true);
  f("token_url", v.TokenURL, true);
  f("validate_url", v.ValidateURL, true);
  f("app_install_url", v.AppInstallURL, true);
  f("app_installations_url", v.AppInstallationsURL, true);
  f("no_refresh", v.NoRefresh, true);
  f("scopes", v.Scopes, true);
  // The second YAML-only key. As with the secret, a JSON round trip into a fresh record leaves
  // this field at its default.
  f("extra_token_keys", v.ExtraTokenKeys, false);
  f("device_flow", v.DeviceFlow, true);
  f("device_code_url", v.DeviceCodeURL, true);
  f("regex", v.Regex, true);
  f("display_name", v.DisplayName, true);
  f("display_icon", v.DisplayIcon, true);
}

// Writes the full key list, the YAML-only keys and thus the client secret included. Output made
// from it has to be handled as secret.
Result<yaml::Node> StructCodec<ExternalAuthConfig>::ToYAML(const ExternalAuthConfig& v) {
  yaml::Node m = yaml::Node::Mapping();
  platform::Error err;
  // ExternalAuthFields takes a mutable reference because the readers fill the fields through it.
  // The lambda here just reads them, so the cast does not lead to a change of the const record.
  ExternalAuthFields(const_cast<ExternalAuthConfig&>(v),
                     [&](const char* key, auto& field, bool) { vorlasdk::WriteYAMLField(&m, key, field, &err); });
  if (err) return err;
  return m;
}
// Decodes through the same list as ToYAML and therefore accepts the YAML-only keys. Null leaves
// the record as it is, and keys that are not in the list are ignored.
platform::Error StructCodec<ExternalAuthConfig>::FromYAML(const yaml::Node& n, ExternalAuthConfig* out) {
  if (n.IsNull()) return nullptr;
  if (n.kind != yaml::Kind::kMapping) return vorlasdk::NotMapping(n, Name());
  platform::Error err;
  ExternalAuthFields(*out, [&](const char* key, auto& field, bool) {
    // The list cannot be left early, so later calls do nothing once an error is held. This keeps
    // the first error from being overwritten by the result of a later field.
    if (!err) err = vorlasdk::ReadYAMLField(n, key, &field);
  });
  return err;
}
// Builds the JSON form from the shared list, without the keys marked as YAML-only. Empty strings
// and false flags are written too, so the set of keys does not depend on the values.
Json StructCodec<ExternalAuthConfig>::ToJSON(const ExternalAuthConfig& v) {
  Json o = Json::object();
  ExternalAuthFields(const_cast<ExternalAuthConfig&>(v), [&](const char* key, auto& field, bool json) {
    using F = std::decay_t<decltype(field)>;
    // Skipping here is what keeps client_secret and extra_token_keys out of the JSON.
    if (!json) return;
    if constexpr (std::is_same_v<F, std::vector<std::string>>) {
      o[key] = field;  // a list is written as [] when empty
    } else {
      o[key] = field;
    }
  });
  return o;
}
// Reads the keys that ToJSON writes. Fields without a JSON form keep whatever *out held before, so
// decoding onto a configured provider does not erase its secret.
platform::Error StructCodec<ExternalAuthConfig>::FromJSON(const Json& j, ExternalAuthConfig* out) {
  if (j.is_null()) return nullptr;
  if (!j.is_object()) return detail::JSONTypeError(j, Name());
  platform::Error err;
  ExternalAuthFields(*out, [&](const char* key, auto& field, bool json) {
    // A YAML-only key is passed over without an error even if the input has it, and after a
    // failure the remaining fields are left alone.
    if (json && !err) err = vorlasdk::ReadJSONField(j, key, &field);
  });
  return err;
}

}  // namespace tolvan

namespace vorlasdk {

// The JSON form of the settings, secrets included; WithoutSecrets gives a record that can be
// written without them. An error from a nested field makes the whole call fail, and the partly
// filled object is not returned.
platform::Result<ordered_json> DeploymentValuesJSON(const DeploymentValues& v) {
  ordered_json out = ordered_json::object();
  JSONWriter w{&out, nullptr};
  // Fields wants a mutable record because JSONReader shares its lists. JSONWriter reads the fields
  // without assigning to them, which is what makes the cast acceptable.
  Fields(const_cast<DeploymentValues&>(v), w);
  if (w.err) return w.err;
  return out;
}

// Overlays the JSON on *v: keys that are present replace fields and the others stay. Decode into a
// fresh record to get the document's values alone. After an error *v may be partly updated.
platform::Error ReadDeploymentValuesJSON(const ordered_json& j, DeploymentValues* v) {
  // A null document is refused here, although null is accepted for a nested record or a string
  // inside it.
  if (!j.is_object()) return Errorf("decode deployment values: expected an object, got %s", std::string(j.type_name()));
  JSONReader r{&j, nullptr};
  Fields(*v, r);
  return r.err;
}

// ---------------------------------------------------------------------------
// Small helpers of the settings.

bool NotificationsEmailAuthConfig::Empty() const {
  // Empty means that none of the four settings is given; a password file alone is enough to make
  // the record count as set.
  return Identity.Value().empty() && Username.Value().empty() && Password.Value().empty() &&
         PasswordFile.Value().empty();
}

// The switches count as unset when false, so one explicitly set to false does not make the record
// non-empty. Force TLS is a field of the surrounding email record and is not looked at here.
bool NotificationsEmailTLSConfig::Empty() const {
  return !StartTLS.Value() && !InsecureSkipVerify.Value() && ServerName.Value().empty() && CAFile.Value().empty() &&
         CertFile.Value().empty() && KeyFile.Value().empty();
}

// Notifications count as enabled once there is a place to send them: an SMTP smarthost or a
// webhook endpoint. The Method setting is not consulted, so a webhook endpoint is enough even
// while the method is smtp.
bool NotificationsConfig::Enabled() const {
  if (!SMTP.Smarthost.Value().empty()) return true;
  // An endpoint that was not set is recognized by the empty text form of its URL.
  return !Webhook.Endpoint.Value().String().empty();
}

// Splits at the first space or equals sign, whichever comes first. "Port=22" splits at index 4
// into Port and 22, and "ProxyCommand nc -o a=b" at the space, so that the equals sign stays in
// the value.
platform::Result<std::pair<std::string, std::string>> ParseSSHConfigOption(std::string_view option) {
  size_t i = option.find_first_of(" =");
  // An option without a separator has no value and is refused, not taken for a key with an empty
  // value.
  if (i == std::string_view::npos) return Errorf("invalid config-ssh option %q", option);
  // Exactly one separator character is dropped and nothing is trimmed: "Port = 22" gives the key
  // Port and the value "= 22". A separator at the end gives an empty value, since substr may start
  // at the end of the text.
  return std::make_pair(std::string(option.substr(0, i)), std::string(option.substr(i + 1)));
}

// Turns the option list into a map and fails as a whole on the first entry that has no separator.
// The map sorts by key, so the order in which the options were given is lost.
platform::Result<std::map<std::string, std::string>> SSHConfig::ParseOptions() const {
  std::map<std::string, std::string> out;
  for (const std::string& entry : SSHConfigOptions.Value()) {
    ASSIGN_OR_RETURN(auto kv, ParseSSHConfigOption(entry));
    // For a repeated key the later entry wins. Keys are compared as written, so Port and port are
    // two entries.
    out[kv.first] = kv.second;
  }
  return out;
}

// Keeps what stands before the first dash and plus: "v2.1.0-rc.1+abc" becomes v2.1.0. If a mark is
// missing, find returns npos and substr keeps the whole text.
std::string removeTrailingVersionInfo(std::string_view version) {
  // Cutting at the dash first also works when the dash is inside the build part: "v1.2.3+a-b"
  // becomes "v1.2.3+a" here and v1.2.3 on the next line.
  std::string_view v = version.substr(0, version.find('-'));
  return std::string(v.substr(0, v.find('+')));
}

// The documentation address for this build: the base URL followed by "/@" and the bare version, so
// v2.3.1-devel+abc leads to the pages of v2.3.1.
std::string DefaultDocsURL() {
  // Computed on the first call and kept; C++ guarantees that concurrent first calls initialize it
  // once. The string is left allocated on purpose of lifetime: code that runs while the program's
  // static objects are destroyed can still read it.
  static const std::string* url = [] {
    std::string v = removeTrailingVersionInfo(buildinfo::Version());
    // v0.0.0 gets the base URL without a version suffix.
    if (v == "v0.0.0") return new std::string(kDocsBaseURL);
    return new std::string(std::string(kDocsBaseURL) + "/@" + v);
  }();
  return *url;
}

namespace {

// An unset variable and one set to the empty text look the same to the callers, which treat both
// as not given. The value is copied, so a later change of the environment does not affect it.
std::string Getenv(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

// The per-user cache directory: $XDG_CACHE_HOME, else $HOME/.cache; empty
// when neither is known (or the first is not absolute).
std::string UserCacheDir() {
  std::string dir = Getenv("XDG_CACHE_HOME");
  // A relative XDG_CACHE_HOME ends the search with an empty result; HOME is not tried after it,
  // and DefaultCacheDir goes on to the temporary directory.
  if (!dir.empty()) return dir.front() == '/' ? dir : std::string();
  std::string home = Getenv("HOME");
  if (home.empty()) return "";
  return home + "/.cache";
}

// A lexical clean of a slash-separated path: no empty or "." elements, ".."
// resolved against earlier elements.
std::string CleanPath(std::string_view path) {
  // An empty path stands for the current directory and becomes ".". The check also has to come
  // before front(), which needs at least one character.
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string> parts;
  for (const std::string& p : platform::Split(path, "/")) {
    // Empty elements come from a leading, trailing or doubled slash, so "/a//b/" leaves a and b.
    // The leading slash is remembered in rooted and put back at the end.
    if (p.empty() || p == ".") continue;
    if (p == "..") {
      // Goes up one level by dropping the last element, as in "a/b/../c", which becomes "a/c". A
      // kept ".." is not dropped, because two of them mean two levels up and do not cancel out.
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        // A relative path may lead above its start, so "../a" keeps its first element. In a rooted
        // path there is nothing above the root, and the element is ignored: "/../a" becomes "/a".
        parts.push_back(p);
      }
      continue;
    }
    parts.push_back(p);
  }
  std::string out = (rooted ? "/" : "") + platform::Join(parts, "/");
  // Covers relative paths whose elements cancel out, such as "a/..". A rooted path has at least
  // its slash at this point.
  return out.empty() ? "." : out;
}

}  // namespace

// Looks for a base directory from the weakest source to the strongest, so that a later assignment
// overrides an earlier one, and then appends vorla. With HOME=/home/u and nothing else set the
// result is /home/u/.cache/vorla. The directory is not created or checked here.
std::string DefaultCacheDir() {
  std::string dir = UserCacheDir();
  if (dir.empty()) {
    // Used when no per-user directory can be found, for example for a service started without
    // HOME.
    dir = Getenv("TMPDIR");
    if (dir.empty()) dir = "/tmp";
  }
  // Replaces the per-user or temporary directory even when one was found. Empty variables are
  // skipped, so an empty setting does not turn the result into "/vorla".
  if (std::string v = Getenv("CACHE_DIRECTORY"); !v.empty()) dir = v;
  // Read last, so it wins over CACHE_DIRECTORY when both are set.
  if (std::string v = Getenv("VIVIZUDUD_CACHE_DIRECTORY"); !v.empty()) dir = v;
  // The cleaning removes a doubled slash when the base ends in one: "/var/cache/" gives
  // /var/cache/vorla.
  return CleanPath(dir + "/vorla");
}

// ---------------------------------------------------------------------------
// The option table.

namespace {

using tolvan::Annotations;
using tolvan::Group;
using tolvan::Option;
using GroupRef = std::shared_ptr<const Group>;

// Groups are shared and const once built: the rows and the child groups hold references to the
// same object, which lives as long as one of them does. A parent has to be built before its
// children, since it is passed in by value.
GroupRef NewGroup(const char* name, const char* yaml, const char* description, GroupRef parent = nullptr) {
  auto g = std::make_shared<Group>();
  g->parent = std::move(parent);
  g->name = name;
  g->yaml = yaml;
  g->description = description;
  return g;
}

// One row: marks are letters, S secret, D duration, W external workspace
// proxies, H hidden; a flag "name/x" has the shorthand x.
Option Row(const char* name, const char* flag, const char* env, const char* yaml, GroupRef group, tolvan::Value* value,
           std::string def, std::string_view marks, std::string description) {
  // The fields start out at the Option defaults, so a row without marks is visible and has no
  // annotations.
  Option o;
  o.name = name;
  std::string_view f = flag;
  // Splits "address/a" into the flag address and the shorthand a. A flag without a slash is taken
  // whole and leaves the shorthand empty.
  if (size_t slash = f.find('/'); slash != std::string_view::npos) {
    o.flag = std::string(f.substr(0, slash));
    o.flag_shorthand = std::string(f.substr(slash + 1));
  } else {
    o.flag = std::string(f);
  }
  o.env = env;
  o.yaml = yaml;
  o.group = std::move(group);
  o.value = value;
  o.default_value = std::move(def);
  o.description = std::move(description);
  // Marks can be combined in any order: "WH" sets the proxy annotation and hides the option.
  for (char m : marks) {
    switch (m) {
      // The result of Mark is assigned back, so several marks add up. WithoutSecrets looks for
      // this very name, and a changed spelling here would leave the secrets in its copies.
      case 'S': o.annotations = o.annotations.Mark("secret", "true"); break;
      case 'D': o.annotations = o.annotations.Mark("format_duration", "true"); break;
      case 'W': o.annotations = o.annotations.Mark("external_workspace_proxies", "true"); break;
      case 'H': o.hidden = true; break;
      // An unknown letter is ignored without an error, so a mistyped mark shows up just as a
      // missing annotation.
      default: break;
    }
  }
  return o;
}

}  // namespace

// Builds the option table anew on each call. The options hold pointers to this record's fields, or
// to checking wrappers kept in owned that point to those fields, so setting an option changes the
// record. The record must therefore outlive the returned set and stay at the same address. Calling
// this does not fill in the defaults; they are stored as text in the rows.
tolvan::OptionSet DeploymentValues::Options() {
  // A short name for the record, so the rows can take the addresses of its fields.
  DeploymentValues& v = *this;

  // Groups: the top-level ones, then those below them.
  GroupRef networking = NewGroup("Networking", "networking", "");
  GroupRef introspection = NewGroup("Introspection", "introspection",
                                    "Configure logging, tracing, and metrics exporting.");
  GroupRef oauth2 = NewGroup("OAuth2", "oauth2", "Configure login and user-provisioning with GitHub via OAuth2.");
  GroupRef oidc = NewGroup("OIDC", "oidc", "");
  GroupRef telemetry = NewGroup(
      "Telemetry", "telemetry",
      "Telemetry is critical to our ability to improve the product. Data is sent with all personal "
      "information stripped and helps us understand how the product is used.");
  GroupRef provisioning = NewGroup("Provisioning", "provisioning",
                                   "Tune the behavior of the provisioner, which is responsible for creating, "
                                   "updating, and deleting workspace resources.");
  GroupRef quiet_hours = NewGroup("User Quiet Hours Schedule", "userQuietHoursSchedule",
                                  "Allow users to set quiet hours schedules each day for workspaces to avoid "
                                  "workspaces stopping during the day due to template scheduling.");
  GroupRef dangerous = NewGroup("⚠️ Dangerous", "dangerous", "");
  GroupRef client = NewGroup("Client", "client",
                             "These options change the behavior of how clients interact with the server. "
                             "Clients include the command line, the editor extension, and the web interface.");
  // The group has no YAML key. Its two rows, the config path and write-config, have none either:
  // they say where to read or write the YAML and are not settings within it.
  GroupRef config = NewGroup("Config", "", "Use a YAML configuration file when your server launch becomes unwieldy.");
  GroupRef email = NewGroup("Email", "email", "Configure how emails are sent.");
  GroupRef notifications = NewGroup("Notifications", "notifications",
                                    "Configure how notifications are processed and delivered.");

  // From here on the groups have a parent, given as the last argument. TLS, HTTP and DERP hang
  // below networking, and the parents are created above them for this reason.
  GroupRef tls = NewGroup("TLS", "tls",
                          "Configure TLS and HTTPS for the deployment. This may be ignored when a TLS-terminating "
                          "proxy stands in front of the server.",
                          networking);
  GroupRef http = NewGroup("HTTP", "http", "", networking);
  GroupRef derp = NewGroup("DERP", "derp",
                           "Most connections are peer-to-peer; the relay network carries the traffic of those "
                           "that cannot be made directly.",
                           networking);
  GroupRef pprof = NewGroup("pprof", "pprof", "", introspection);
  GroupRef prometheus = NewGroup("Prometheus", "prometheus", "", introspection);
  GroupRef tracing = NewGroup("Tracing", "tracing", "", introspection);
  GroupRef logging = NewGroup("Logging", "logging", "", introspection);
  GroupRef healthcheck = NewGroup("Health Check", "healthcheck", "", introspection);
  GroupRef github = NewGroup("GitHub", "github", "", oauth2);
  GroupRef email_auth = NewGroup("Email Authentication", "emailAuth", "Configure SMTP authentication options.", email);
  GroupRef email_tls = NewGroup("Email TLS", "emailTLS", "Configure TLS for your SMTP server target.", email);
  GroupRef notif_email = NewGroup("Email", "email", "Configure how email notifications are sent.", notifications);
  // Has the same name and YAML key as email_auth, and differs in its parent: this one lies below
  // notifications and its email group, the other below the top-level email group. The parent chain
  // keeps the two sets of equally named rows apart.
  GroupRef notif_email_auth = NewGroup("Email Authentication", "emailAuth", "Configure SMTP authentication options.",
                                       notif_email);
  GroupRef notif_email_tls = NewGroup("Email TLS", "emailTLS", "Configure TLS for your SMTP server target.",
                                      notif_email);
  GroupRef webhook = NewGroup("Webhook", "webhook", "", notifications);
  // An empty pointer, used in the rows that belong to no group.
  GroupRef none;

  // Defaults and descriptions computed now.
  const std::string labels_csv = platform::Join(vorlad::agentmetrics::LabelAll(), ",");
  // The same labels as in labels_csv, with spaces for the help text. The default needs the form
  // without spaces because it is a comma-separated option value.
  const std::string labels_list = platform::Join(vorlad::agentmetrics::LabelAll(), ", ");
  // Used for both the check and the help text of the provisioner types row, so a type added here
  // is accepted and documented at once.
  const std::vector<std::string> provisioner_types = {"terraform", "echo"};
  const std::string docs_url = DefaultDocsURL();
  // Depends on the environment of this process at the time of the call, so two calls can give
  // different defaults if the variables changed in between.
  const std::string cache_dir = DefaultCacheDir();
  // Development builds have the update check off by default; the user can still turn it on.
  const std::string update_check = buildinfo::IsDev() ? "false" : "true";

  // Values with a check or choices; they live as long as this record.
  tolvan::Value* wildcard = owned.Keep(std::make_unique<tolvan::Validator<tolvan::StringValue>>(
      &v.WildcardAccessURL, [](tolvan::StringValue* s) -> platform::Error {
        // Empty means that no wildcard host is configured, which is the default of the row, so it
        // passes without being compiled as a pattern.
        if (s->Value().empty()) return nullptr;
        // The pattern is compiled just to learn whether it is valid. The result is thrown away and
        // the text is what stays in the record.
        auto re = vorlad::workspaceapps::appurl::CompileHostnamePattern(s->Value());
        if (!re) return re.error();
        return nullptr;
      }));
  // Wraps the field so that a new label list is checked against the labels the metrics code knows.
  // The row has to use this wrapper; with the bare field the check would be bypassed.
  tolvan::Value* aggregate_by = owned.Keep(std::make_unique<tolvan::Validator<tolvan::StringArray>>(
      &v.Prometheus.AggregateAgentStatsBy,
      [](tolvan::StringArray* a) { return vorlad::agentmetrics::ValidateAggregationLabels(a->Value()); }));
  // The lambda copies provisioner_types, because the wrapper is kept in owned and can run after
  // this function and its local list are gone.
  tolvan::Value* daemon_types = owned.Keep(std::make_unique<tolvan::Validator<tolvan::StringArray>>(
      &v.Provisioner.DaemonTypes, [provisioner_types](tolvan::StringArray* a) -> platform::Error {
        for (const std::string& t : a->Value()) {
          // The first unknown name is the one reported: for "terraform,foo" the error is about
          // foo. An empty list has nothing to object to and passes.
          if (std::find(provisioner_types.begin(), provisioner_types.end(), t) == provisioner_types.end()) {
            return Errorf("provisioner type '%s' is not supported", t);
          }
        }
        return nullptr;
      }));
  // Limits the field to the listed words. The default in the row, password, has to be one of them.
  tolvan::Value* pg_auth = owned.Keep(
      std::make_unique<tolvan::Enum>(&v.PostgresAuth, std::vector<std::string>{"password", "awsiamrds"}));

  // Short names for two groups, used to keep the long rows of the table below within bounds.
  auto& n = networking;
  auto& ms = notif_email;
  std::vector<Option> o;
  // Room for the rows 0 to 178. The number is a capacity hint, but the numbers in front of the
  // rows matter: the replacements at the end refer to them, so a row inserted in the middle means
  // renumbering those calls.
  o.reserve(179);
  // clang-format off
  //        #  Name, flag, environment variable, YAML key, group, value, default, marks, description.
  /*   0 */ o.push_back(Row("Access URL", "access-url", "VORLA_ACCESS_URL", "accessURL", n, &v.AccessURL, "", "W", "The URL that users will use to access the deployment."));
  /*   1 */ o.push_back(Row("Wildcard Access URL", "wildcard-access-url", "VORLA_WILDCARD_ACCESS_URL", "wildcardAccessURL", n, wildcard, "", "W", "Specifies the wildcard hostname to use for workspace applications in the form \"*.example.com\"."));
  /*   2 */ o.push_back(Row("Docs URL", "docs-url", "VORLA_DOCS_URL", "docsURL", n, &v.DocsURL, docs_url, "W", "Specifies the custom docs URL."));
  /*   3 */ o.push_back(Row("Redirect to Access URL", "redirect-to-access-url", "VORLA_REDIRECT_TO_ACCESS_URL", "redirectToAccessURL", n, &v.RedirectToAccessURL, "", "", "Specifies whether to redirect requests that do not match the access URL host."));
  /*   4 */ o.push_back(Row("Autobuild Poll Interval", "autobuild-poll-interval", "VORLA_AUTOBUILD_POLL_INTERVAL", "autobuildPollInterval", none, &v.AutobuildPollInterval, "1m0s", "DH", "Interval to poll for scheduled workspace builds."));
  /*   5 */ o.push_back(Row("Job Hang Detector Interval", "job-hang-detector-interval", "VORLA_JOB_HANG_DETECTOR_INTERVAL", "jobHangDetectorInterval", none, &v.JobHangDetectorInterval, "1m0s", "DH", "Interval to poll for hung jobs and automatically terminate them."));
  /*   6 */ o.push_back(Row("HTTP Address", "http-address", "VORLA_HTTP_ADDRESS", "httpAddress", http, &v.HTTPAddress, "127.0.0.1:3000", "W", "HTTP bind address of the server. Unset to disable the HTTP endpoint."));
  /*   7 */ o.push_back(Row("TLS Address", "tls-address", "VORLA_TLS_ADDRESS", "address", tls, &v.TLS.Address, "127.0.0.1:3443", "W", "HTTPS bind address of the server."));
  /*   8 */ o.push_back(Row("Address", "address/a", "VORLA_ADDRESS", "", n, &v.Address, "", "WH", "Bind address of the server."));
  /*   9 */ o.push_back(Row("TLS Enable", "tls-enable", "VORLA_TLS_ENABLE", "enable", tls, &v.TLS.Enable, "", "W", "Whether TLS will be enabled."));
  /*  10 */ o.push_back(Row("Redirect HTTP to HTTPS", "tls-redirect-http-to-https", "VORLA_TLS_REDIRECT_HTTP_TO_HTTPS", "redirectHTTP", tls, &v.TLS.RedirectHTTP, "true", "WH", "Whether HTTP requests will be redirected to the access URL (if it is a https URL and TLS is enabled)."));
  /*  11 */ o.push_back(Row("TLS Certificate Files", "tls-cert-file", "VORLA_TLS_CERT_FILE", "certFiles", tls, &v.TLS.CertFiles, "", "W", "Path to each certificate for TLS. It requires a PEM-encoded file."));
  /*  12 */ o.push_back(Row("TLS Client CA Files", "tls-client-ca-file", "VORLA_TLS_CLIENT_CA_FILE", "clientCAFile", tls, &v.TLS.ClientCAFile, "", "W", "PEM-encoded Certificate Authority file used for checking the authenticity of client certificates."));
  /*  13 */ o.push_back(Row("TLS Client Auth", "tls-client-auth", "VORLA_TLS_CLIENT_AUTH", "clientAuth", tls, &v.TLS.ClientAuth, "none", "W", "Policy the server will follow for TLS client authentication. Accepted values are \"none\", \"request\", \"require-any\", \"verify-if-given\", or \"require-and-verify\"."));
  /*  14 */ o.push_back(Row("TLS Key Files", "tls-key-file", "VORLA_TLS_KEY_FILE", "keyFiles", tls, &v.TLS.KeyFiles, "", "W", "Paths to the private keys for each of the certificates. It requires a PEM-encoded file."));
  /*  15 */ o.push_back(Row("TLS Minimum Version", "tls-min-version", "VORLA_TLS_MIN_VERSION", "minVersion", tls, &v.TLS.MinVersion, "tls12", "W", "Minimum supported version of TLS. Accepted values are \"tls10\", \"tls11\", \"tls12\" or \"tls13\"."));
  /*  16 */ o.push_back(Row("TLS Client Cert File", "tls-client-cert-file", "VORLA_TLS_CLIENT_CERT_FILE", "clientCertFile", tls, &v.TLS.ClientCertFile, "", "W", "Path to certificate for client TLS authentication. It requires a PEM-encoded file."));
  /*  17 */ o.push_back(Row("TLS Client Key File", "tls-client-key-file", "VORLA_TLS_CLIENT_KEY_FILE", "clientKeyFile", tls, &v.TLS.ClientKeyFile, "", "W", "Path to key for client TLS authentication. It requires a PEM-encoded file."));
  /*  18 */ o.push_back(Row("TLS Ciphers", "tls-ciphers", "VORLA_TLS_CIPHERS", "tlsCiphers", tls, &v.TLS.SupportedCiphers, "", "W", "Specify specific TLS ciphers that allowed to be used."));
  /*  19 */ o.push_back(Row("TLS Allow Insecure Ciphers", "tls-allow-insecure-ciphers", "VORLA_TLS_ALLOW_INSECURE_CIPHERS", "tlsAllowInsecureCiphers", tls, &v.TLS.AllowInsecureCiphers, "false", "W", "By default, only ciphers marked as 'secure' are allowed to be used."));
  /*  20 */ o.push_back(Row("DERP Server Enable", "derp-server-enable", "VORLA_DERP_SERVER_ENABLE", "enable", derp, &v.DERP.Server.Enable, "true", "W", "Whether to enable or disable the embedded relay server."));
  /*  21 */ o.push_back(Row("DERP Server Region ID", "derp-server-region-id", "VORLA_DERP_SERVER_REGION_ID", "regionID", derp, &v.DERP.Server.RegionID, "999", "H", "Region ID to use for the embedded relay server."));
  /*  22 */ o.push_back(Row("DERP Server Region Code", "derp-server-region-code", "VORLA_DERP_SERVER_REGION_CODE", "regionCode", derp, &v.DERP.Server.RegionCode, "vorla", "H", "Region code to use for the embedded relay server."));
  /*  23 */ o.push_back(Row("DERP Server Region Name", "derp-server-region-name", "VORLA_DERP_SERVER_REGION_NAME", "regionName", derp, &v.DERP.Server.RegionName, "Vorla Embedded Relay", "", "Region name to use for the embedded relay server."));
  /*  24 */ o.push_back(Row("DERP Server STUN Addresses", "derp-server-stun-addresses", "VORLA_DERP_SERVER_STUN_ADDRESSES", "stunAddresses", derp, &v.DERP.Server.STUNAddresses, kDefaultSTUNAddresses, "", "Addresses for STUN servers to establish P2P connections. It's recommended to have at least two STUN servers to give users the best chance of connecting P2P to workspaces. Each STUN server will get its own relay region, with region IDs starting at the relay region ID plus one. Use special value \"disable\" to turn off STUN completely."));
  /*  25 */ o.push_back(Row("DERP Server Relay URL", "derp-server-relay-url", "VORLA_DERP_SERVER_RELAY_URL", "relayURL", derp, &v.DERP.Server.RelayURL, "", "W", "An HTTP URL that is accessible by other replicas to relay traffic. Required for high availability."));
  /*  26 */ o.push_back(Row("Block Direct Connections", "block-direct-connections", "VORLA_BLOCK_DIRECT", "blockDirect", derp, &v.DERP.Config.BlockDirect, "", "W", "Block peer-to-peer (aka. direct) workspace connections. All workspace connections from the command line will be proxied through the server or the relay servers."));
  /*  27 */ o.push_back(Row("DERP Force WebSockets", "derp-force-websockets", "VORLA_DERP_FORCE_WEBSOCKETS", "forceWebSockets", derp, &v.DERP.Config.ForceWebSockets, "", "", "Force clients and agents to always use WebSocket to connect to the relay."));
  /*  28 */ o.push_back(Row("DERP Config URL", "derp-config-url", "VORLA_DERP_CONFIG_URL", "url", derp, &v.DERP.Config.URL, "", "", "URL to fetch a relay mapping on startup."));
  /*  29 */ o.push_back(Row("DERP Config Path", "derp-config-path", "VORLA_DERP_CONFIG_PATH", "configPath", derp, &v.DERP.Config.Path, "", "", "Path to read a relay mapping from."));
  /*  30 */ o.push_back(Row("Prometheus Enable", "prometheus-enable", "VORLA_PROMETHEUS_ENABLE", "enable", prometheus, &v.Prometheus.Enable, "", "W", "Serve prometheus metrics on the address defined by prometheus address."));
  /*  31 */ o.push_back(Row("Prometheus Address", "prometheus-address", "VORLA_PROMETHEUS_ADDRESS", "address", prometheus, &v.Prometheus.Address, "127.0.0.1:2112", "W", "The bind address to serve prometheus metrics."));
  /*  32 */ o.push_back(Row("Prometheus Collect Agent Stats", "prometheus-collect-agent-stats", "VORLA_PROMETHEUS_COLLECT_AGENT_STATS", "collect_agent_stats", prometheus, &v.Prometheus.CollectAgentStats, "", "", "Collect agent stats (may increase charges for metrics storage)."));
  /*  33 */ o.push_back(Row("Prometheus Aggregate Agent Stats By", "prometheus-aggregate-agent-stats-by", "VORLA_PROMETHEUS_AGGREGATE_AGENT_STATS_BY", "aggregate_agent_stats_by", prometheus, aggregate_by, labels_csv, "", "When collecting agent stats, aggregate metrics by a given set of comma-separated labels to reduce cardinality. Accepted values are " + labels_list + "."));
  /*  34 */ o.push_back(Row("Prometheus Collect Database Metrics", "prometheus-collect-db-metrics", "VORLA_PROMETHEUS_COLLECT_DB_METRICS", "collect_db_metrics", prometheus, &v.Prometheus.CollectDBMetrics, "false", "", "Collect database metrics (may increase charges for metrics storage)."));
  /*  35 */ o.push_back(Row("pprof Enable", "pprof-enable", "VORLA_PPROF_ENABLE", "enable", pprof, &v.Pprof.Enable, "", "W", "Serve pprof metrics on the address defined by pprof address."));
  /*  36 */ o.push_back(Row("pprof Address", "pprof-address", "VORLA_PPROF_ADDRESS", "address", pprof, &v.Pprof.Address, "127.0.0.1:6060", "W", "The bind address to serve pprof."));
  /*  37 */ o.push_back(Row("OAuth2 GitHub Client ID", "oauth2-github-client-id", "VORLA_OAUTH2_GITHUB_CLIENT_ID", "clientID", github, &v.OAuth2.Github.ClientID, "", "", "Client ID for Login with GitHub."));
  /*  38 */ o.push_back(Row("OAuth2 GitHub Client Secret", "oauth2-github-client-secret", "VORLA_OAUTH2_GITHUB_CLIENT_SECRET", "", github, &v.OAuth2.Github.ClientSecret, "", "S", "Client secret for Login with GitHub."));
  /*  39 */ o.push_back(Row("OAuth2 GitHub Allowed Orgs", "oauth2-github-allowed-orgs", "VORLA_OAUTH2_GITHUB_ALLOWED_ORGS", "allowedOrgs", github, &v.OAuth2.Github.AllowedOrgs, "", "", "Organizations the user must be a member of to Login with GitHub."));
  /*  40 */ o.push_back(Row("OAuth2 GitHub Allowed Teams", "oauth2-github-allowed-teams", "VORLA_OAUTH2_GITHUB_ALLOWED_TEAMS", "allowedTeams", github, &v.OAuth2.Github.AllowedTeams, "", "", "Teams inside organizations the user must be a member of to Login with GitHub. Structured as: <organization-name>/<team-slug>."));
  /*  41 */ o.push_back(Row("OAuth2 GitHub Allow Signups", "oauth2-github-allow-signups", "VORLA_OAUTH2_GITHUB_ALLOW_SIGNUPS", "allowSignups", github, &v.OAuth2.Github.AllowSignups, "", "", "Whether new users can sign up with GitHub."));
  /*  42 */ o.push_back(Row("OAuth2 GitHub Allow Everyone", "oauth2-github-allow-everyone", "VORLA_OAUTH2_GITHUB_ALLOW_EVERYONE", "allowEveryone", github, &v.OAuth2.Github.AllowEveryone, "", "", "Allow all logins, setting this option means allowed orgs and teams must be empty."));
  /*  43 */ o.push_back(Row("OAuth2 GitHub Enterprise Base URL", "oauth2-github-enterprise-base-url", "VORLA_OAUTH2_GITHUB_ENTERPRISE_BASE_URL", "enterpriseBaseURL", github, &v.OAuth2.Github.EnterpriseBaseURL, "", "", "Base URL of a GitHub Enterprise deployment to use for Login with GitHub."));
  /*  44 */ o.push_back(Row("OIDC Allow Signups", "oidc-allow-signups", "VORLA_OIDC_ALLOW_SIGNUPS", "allowSignups", oidc, &v.OIDC.AllowSignups, "true", "", "Whether new users can sign up with OIDC."));
  /*  45 */ o.push_back(Row("OIDC Client ID", "oidc-client-id", "VORLA_OIDC_CLIENT_ID", "clientID", oidc, &v.OIDC.ClientID, "", "", "Client ID to use for Login with OIDC."));
  /*  46 */ o.push_back(Row("OIDC Client Secret", "oidc-client-secret", "VORLA_OIDC_CLIENT_SECRET", "", oidc, &v.OIDC.ClientSecret, "", "S", "Client secret to use for Login with OIDC."));
  /*  47 */ o.push_back(Row("OIDC Client Key File", "oidc-client-key-file", "VORLA_OIDC_CLIENT_KEY_FILE", "oidcClientKeyFile", oidc, &v.OIDC.ClientKeyFile, "", "", "Pem encoded RSA private key to use for oauth2 PKI/JWT authorization. This can be used instead of the client secret if your IDP supports it."));
  /*  48 */ o.push_back(Row("OIDC Client Cert File", "oidc-client-cert-file", "VORLA_OIDC_CLIENT_CERT_FILE", "oidcClientCertFile", oidc, &v.OIDC.ClientCertFile, "", "", "Pem encoded certificate file to use for oauth2 PKI/JWT authorization. The public certificate that accompanies the client key file. A standard x509 certificate is expected."));
  /*  49 */ o.push_back(Row("OIDC Email Domain", "oidc-email-domain", "VORLA_OIDC_EMAIL_DOMAIN", "emailDomain", oidc, &v.OIDC.EmailDomain, "", "", "Email domains that clients logging in with OIDC must match."));
  /*  50 */ o.push_back(Row("OIDC Issuer URL", "oidc-issuer-url", "VORLA_OIDC_ISSUER_URL", "issuerURL", oidc, &v.OIDC.IssuerURL, "", "", "Issuer URL to use for Login with OIDC."));
  /*  51 */ o.push_back(Row("OIDC Scopes", "oidc-scopes", "VORLA_OIDC_SCOPES", "scopes", oidc, &v.OIDC.Scopes, "openid,profile,email", "", "Scopes to grant when authenticating with OIDC."));
  /*  52 */ o.push_back(Row("OIDC Ignore Email Verified", "oidc-ignore-email-verified", "VORLA_OIDC_IGNORE_EMAIL_VERIFIED", "ignoreEmailVerified", oidc, &v.OIDC.IgnoreEmailVerified, "", "", "Ignore the email_verified claim from the upstream provider."));
  /*  53 */ o.push_back(Row("OIDC Username Field", "oidc-username-field", "VORLA_OIDC_USERNAME_FIELD", "usernameField", oidc, &v.OIDC.UsernameField, "preferred_username", "", "OIDC claim field to use as the username."));
  /*  54 */ o.push_back(Row("OIDC Name Field", "oidc-name-field", "VORLA_OIDC_NAME_FIELD", "nameField", oidc, &v.OIDC.NameField, "name", "", "OIDC claim field to use as the name."));
  /*  55 */ o.push_back(Row("OIDC Email Field", "oidc-email-field", "VORLA_OIDC_EMAIL_FIELD", "emailField", oidc, &v.OIDC.EmailField, "email", "", "OIDC claim field to use as the email."));
  /*  56 */ o.push_back(Row("OIDC Auth URL Parameters", "oidc-auth-url-params", "VORLA_OIDC_AUTH_URL_PARAMS", "authURLParams", oidc, &v.OIDC.AuthURLParams, "{\"access_type\": \"offline\"}", "", "OIDC auth URL parameters to pass to the upstream provider."));
  /*  57 */ o.push_back(Row("OIDC Ignore UserInfo", "oidc-ignore-userinfo", "VORLA_OIDC_IGNORE_USERINFO", "ignoreUserInfo", oidc, &v.OIDC.IgnoreUserInfo, "false", "", "Ignore the userinfo endpoint and only use the ID token for user information."));
  /*  58 */ o.push_back(Row("OIDC Organization Field", "oidc-organization-field", "VORLA_OIDC_ORGANIZATION_FIELD", "organizationField", oidc, &v.OIDC.OrganizationField, "", "H", "This field must be set if using the organization sync feature. Set to the claim to be used for organizations."));
  /*  59 */ o.push_back(Row("OIDC Assign Default Organization", "oidc-organization-assign-default", "VORLA_OIDC_ORGANIZATION_ASSIGN_DEFAULT", "organizationAssignDefault", oidc, &v.OIDC.OrganizationAssignDefault, "true", "H", "If set to true, users will always be added to the default organization. If organization sync is enabled, then the default org is always added to the user's set of expected organizations."));
  /*  60 */ o.push_back(Row("OIDC Organization Sync Mapping", "oidc-organization-mapping", "VORLA_OIDC_ORGANIZATION_MAPPING", "organizationMapping", oidc, &v.OIDC.OrganizationMapping, "{}", "H", "A map of OIDC claims and the organizations in the deployment it should map to. This is required because organization IDs must be used within the deployment."));
  /*  61 */ o.push_back(Row("OIDC Group Field", "oidc-group-field", "VORLA_OIDC_GROUP_FIELD", "groupField", oidc, &v.OIDC.GroupField, "", "", "This field must be set if using the group sync feature and the scope name is not 'groups'. Set to the claim to be used for groups."));
  /*  62 */ o.push_back(Row("OIDC Group Mapping", "oidc-group-mapping", "VORLA_OIDC_GROUP_MAPPING", "groupMapping", oidc, &v.OIDC.GroupMapping, "{}", "", "A map of OIDC group IDs and the group in the deployment it should map to. This is useful for when OIDC providers only return group IDs."));
  /*  63 */ o.push_back(Row("Enable OIDC Group Auto Create", "oidc-group-auto-create", "VORLA_OIDC_GROUP_AUTO_CREATE", "enableGroupAutoCreate", oidc, &v.OIDC.GroupAutoCreate, "false", "", "Automatically creates missing groups from a user's groups claim."));
  /*  64 */ o.push_back(Row("OIDC Regex Group Filter", "oidc-group-regex-filter", "VORLA_OIDC_GROUP_REGEX_FILTER", "groupRegexFilter", oidc, &v.OIDC.GroupRegexFilter, ".*", "", "If provided any group name not matching the regex is ignored. This allows for filtering out groups that are not needed. This filter is applied after the group mapping."));
  /*  65 */ o.push_back(Row("OIDC Allowed Groups", "oidc-allowed-groups", "VORLA_OIDC_ALLOWED_GROUPS", "groupAllowed", oidc, &v.OIDC.GroupAllowList, "", "", "If provided any group name not in the list will not be allowed to authenticate. This allows for restricting access to a specific set of groups. This filter is applied after the group mapping and before the regex filter."));
  /*  66 */ o.push_back(Row("OIDC User Role Field", "oidc-user-role-field", "VORLA_OIDC_USER_ROLE_FIELD", "userRoleField", oidc, &v.OIDC.UserRoleField, "", "", "This field must be set if using the user roles sync feature. Set this to the name of the claim used to store the user's role. The roles should be sent as an array of strings."));
  /*  67 */ o.push_back(Row("OIDC User Role Mapping", "oidc-user-role-mapping", "VORLA_OIDC_USER_ROLE_MAPPING", "userRoleMapping", oidc, &v.OIDC.UserRoleMapping, "{}", "", "A map of the OIDC passed in user roles and the groups in the deployment it should map to. This is useful if the group names do not match. If mapped to the empty string, the role will ignored."));
  /*  68 */ o.push_back(Row("OIDC User Role Default", "oidc-user-role-default", "VORLA_OIDC_USER_ROLE_DEFAULT", "userRoleDefault", oidc, &v.OIDC.UserRolesDefault, "", "", "If user role sync is enabled, these roles are always included for all authenticated users. The 'member' role is always assigned."));
  /*  69 */ o.push_back(Row("OpenID Connect sign in text", "oidc-sign-in-text", "VORLA_OIDC_SIGN_IN_TEXT", "signInText", oidc, &v.OIDC.SignInText, "OpenID Connect", "", "The text to show on the OpenID Connect sign in button."));
  /*  70 */ o.push_back(Row("OpenID connect icon URL", "oidc-icon-url", "VORLA_OIDC_ICON_URL", "iconURL", oidc, &v.OIDC.IconURL, "", "", "URL pointing to the icon to use on the OpenID Connect login button."));
  /*  71 */ o.push_back(Row("Signups disabled text", "oidc-signups-disabled-text", "VORLA_OIDC_SIGNUPS_DISABLED_TEXT", "signupsDisabledText", oidc, &v.OIDC.SignupsDisabledText, "", "", "The custom text to show on the error page informing about disabled OIDC signups. Markdown format is supported."));
  /*  72 */ o.push_back(Row("Skip OIDC issuer checks (not recommended)", "dangerous-oidc-skip-issuer-checks", "VORLA_DANGEROUS_OIDC_SKIP_ISSUER_CHECKS", "dangerousSkipIssuerChecks", oidc, &v.OIDC.SkipIssuerChecks, "", "", "OIDC issuer urls must match in the request, the id_token 'iss' claim, and in the well-known configuration. This flag disables that requirement, and can lead to an insecure OIDC configuration. It is not recommended to use this flag."));
  // The flag "telemetry" goes with VORLA_TELEMETRY_ENABLE, "telemetry-enable" with VORLA_TELEMETRY.
  /*  73 */ o.push_back(Row("Telemetry Enable", "telemetry", "VORLA_TELEMETRY_ENABLE", "enable", telemetry, &v.Telemetry.Enable, "true", "", "Whether telemetry is enabled or not. Telemetry is used to improve the product."));
  /*  74 */ o.push_back(Row("Telemetry (backwards compatibility)", "telemetry-enable", "VORLA_TELEMETRY", "", telemetry, &v.Telemetry.Enable, "", "H", "Whether telemetry is enabled or not. Kept for backwards compatibility."));
  /*  75 */ o.push_back(Row("Telemetry URL", "telemetry-url", "VORLA_TELEMETRY_URL", "url", telemetry, &v.Telemetry.URL, kTelemetryURL, "H", "URL to send telemetry."));
  /*  76 */ o.push_back(Row("Trace Enable", "trace", "VORLA_TRACE_ENABLE", "enable", tracing, &v.Trace.Enable, "", "W", "Whether application tracing data is collected. It exports to a backend configured by environment variables."));
  /*  77 */ o.push_back(Row("Trace Honeycomb API Key", "trace-honeycomb-api-key", "VORLA_TRACE_HONEYCOMB_API_KEY", "", tracing, &v.Trace.HoneycombAPIKey, "", "SW", "Enables trace exporting to Honeycomb.io using the provided API Key."));
  /*  78 */ o.push_back(Row("Capture Logs in Traces", "trace-logs", "VORLA_TRACE_LOGS", "captureLogs", tracing, &v.Trace.CaptureLogs, "", "W", "Enables capturing of logs as events in traces. This is useful for debugging, but may result in a very large amount of events being sent to the tracing backend which may incur significant costs."));
  /*  79 */ o.push_back(Row("Send Runtime Traces to DataDog", "trace-datadog", "VORLA_TRACE_DATADOG", "dataDog", tracing, &v.Trace.DataDog, "false", "WH", "Enables sending the server's runtime traces to the local DataDog agent."));
  /*  80 */ o.push_back(Row("Provisioner Daemons", "provisioner-daemons", "VORLA_PROVISIONER_DAEMONS", "daemons", provisioning, &v.Provisioner.Daemons, "3", "", "Number of provisioner daemons to create on start. If builds are stuck in queued state for a long time, consider increasing this."));
  /*  81 */ o.push_back(Row("Provisioner Daemon Types", "provisioner-types", "VORLA_PROVISIONER_TYPES", "daemonTypes", provisioning, daemon_types, "terraform", "H", "The supported job types for the built-in provisioners. By default, this is only the terraform type. Supported types: " + platform::Join(provisioner_types, ",") + "."));
  /*  82 */ o.push_back(Row("Poll Interval", "provisioner-daemon-poll-interval", "VORLA_PROVISIONER_DAEMON_POLL_INTERVAL", "daemonPollInterval", provisioning, &v.Provisioner.DaemonPollInterval, "1s", "D", "Deprecated and ignored."));
  /*  83 */ o.push_back(Row("Poll Jitter", "provisioner-daemon-poll-jitter", "VORLA_PROVISIONER_DAEMON_POLL_JITTER", "daemonPollJitter", provisioning, &v.Provisioner.DaemonPollJitter, "100ms", "D", "Deprecated and ignored."));
  /*  84 */ o.push_back(Row("Force Cancel Interval", "provisioner-force-cancel-interval", "VORLA_PROVISIONER_FORCE_CANCEL_INTERVAL", "forceCancelInterval", provisioning, &v.Provisioner.ForceCancelInterval, "10m0s", "D", "Time to force cancel provisioning tasks that are stuck."));
  /*  85 */ o.push_back(Row("Provisioner Daemon Pre-shared Key (PSK)", "provisioner-daemon-psk", "VORLA_PROVISIONER_DAEMON_PSK", "", provisioning, &v.Provisioner.DaemonPSK, "", "S", "Pre-shared key to authenticate external provisioner daemons to the server."));
  /*  86 */ o.push_back(Row("Disable All Rate Limits", "dangerous-disable-rate-limits", "VORLA_DANGEROUS_DISABLE_RATE_LIMITS", "", none, &v.RateLimit.DisableAll, "", "WH", "Disables all rate limits. This is not recommended in production."));
  /*  87 */ o.push_back(Row("API Rate Limit", "api-rate-limit", "VORLA_API_RATE_LIMIT", "", none, &v.RateLimit.API, "512", "WH", "Maximum number of requests per minute allowed to the API per user, or per IP address for unauthenticated users. Negative values mean no rate limit. Some API endpoints have separate strict rate limits regardless of this value to prevent denial-of-service or brute force attacks."));
  /*  88 */ o.push_back(Row("Verbose", "verbose/v", "VORLA_VERBOSE", "verbose", logging, &v.Verbose, "", "WH", "Output debug-level logs."));
  /*  89 */ o.push_back(Row("Log Filter", "log-filter/l", "VORLA_LOG_FILTER", "filter", logging, &v.Logging.Filter, "", "", "Filter debug logs by matching against a given regex. Use .* to match all debug logs."));
  /*  90 */ o.push_back(Row("Human Log Location", "log-human", "VORLA_LOGGING_HUMAN", "humanPath", logging, &v.Logging.Human, "/dev/stderr", "W", "Output human-readable logs to a given file."));
  /*  91 */ o.push_back(Row("JSON Log Location", "log-json", "VORLA_LOGGING_JSON", "jsonPath", logging, &v.Logging.JSON, "", "W", "Output JSON logs to a given file."));
  /*  92 */ o.push_back(Row("Stackdriver Log Location", "log-stackdriver", "VORLA_LOGGING_STACKDRIVER", "stackdriverPath", logging, &v.Logging.Stackdriver, "", "W", "Output Stackdriver compatible logs to a given file."));
  /*  93 */ o.push_back(Row("Enable Terraform debug mode", "enable-terraform-debug-mode", "VORLA_ENABLE_TERRAFORM_DEBUG_MODE", "enableTerraformDebugMode", logging, &v.EnableTerraformDebugMode, "false", "", "Allow administrators to enable Terraform debug output."));
  /*  94 */ o.push_back(Row("Additional CSP Policy", "additional-csp-policy", "VORLA_ADDITIONAL_CSP_POLICY", "additionalCSPPolicy", http, &v.AdditionalCSPPolicy, "", "", "Additional Content Security Policy directives to add to the default directives, each a directive and its values separated by spaces."));
  /*  95 */ o.push_back(Row("DANGEROUS: Allow all CORS requests", "dangerous-allow-cors-requests", "VORLA_DANGEROUS_ALLOW_CORS_REQUESTS", "", dangerous, &v.Dangerous.AllowAllCors, "", "WH", "For security reasons, CORS requests are blocked except between workspace apps owned by the same user. If external requests are required, setting this to true will set all cors headers as '*'. This should never be used in production."));
  /*  96 */ o.push_back(Row("DANGEROUS: Allow Path App Sharing", "dangerous-allow-path-app-sharing", "VORLA_DANGEROUS_ALLOW_PATH_APP_SHARING", "", dangerous, &v.Dangerous.AllowPathAppSharing, "", "", "Allow workspace apps that are not served from subdomains to be shared. Path-based app sharing is DISABLED by default for security purposes."));
  /*  97 */ o.push_back(Row("DANGEROUS: Allow Site Owners to Access Path Apps", "dangerous-allow-path-app-site-owner-access", "VORLA_DANGEROUS_ALLOW_PATH_APP_SITE_OWNER_ACCESS", "", dangerous, &v.Dangerous.AllowPathAppSiteOwnerAccess, "", "", "Allow site-owners to access workspace apps from workspaces they do not own. Owners cannot access path-based apps they do not own by default."));
  /*  98 */ o.push_back(Row("Experiments", "experiments", "VORLA_EXPERIMENTS", "experiments", none, &v.Experiments, "", "W", "Enable one or more experiments, separated by commas. Use '*' to opt-in to all available experiments."));
  /*  99 */ o.push_back(Row("Update Check", "update-check", "VORLA_UPDATE_CHECK", "updateCheck", none, &v.UpdateCheck, update_check, "", "Periodically check for new releases and notify owners when one is available."));
  /* 100 */ o.push_back(Row("Max Token Lifetime", "max-token-lifetime", "VORLA_MAX_TOKEN_LIFETIME", "maxTokenLifetime", http, &v.Sessions.MaximumTokenDuration, "876600h0m0s", "D", "The maximum lifetime duration users can specify when creating an API token."));
  /* 101 */ o.push_back(Row("Default Token Lifetime", "default-token-lifetime", "VORLA_DEFAULT_TOKEN_LIFETIME", "defaultTokenLifetime", none, &v.Sessions.DefaultTokenDuration, "168h0m0s", "D", "The default lifetime duration for API tokens. This value is used when creating a token without specifying a duration."));
  /* 102 */ o.push_back(Row("Enable swagger endpoint", "swagger-enable", "VORLA_SWAGGER_ENABLE", "enableSwagger", none, &v.Swagger.Enable, "", "", "Expose the swagger endpoint via /swagger."));
  /* 103 */ o.push_back(Row("Proxy Trusted Headers", "proxy-trusted-headers", "VORLA_PROXY_TRUSTED_HEADERS", "proxyTrustedHeaders", n, &v.ProxyTrustedHeaders, "", "W", "Headers to trust for forwarding IP addresses, e.g. Cf-Connecting-Ip, True-Client-Ip, X-Forwarded-For."));
  /* 104 */ o.push_back(Row("Proxy Trusted Origins", "proxy-trusted-origins", "VORLA_PROXY_TRUSTED_ORIGINS", "proxyTrustedOrigins", n, &v.ProxyTrustedOrigins, "", "W", "Origin addresses to respect the proxy trusted headers, e.g. 192.168.1.0/24."));
  /* 105 */ o.push_back(Row("Cache Directory", "cache-dir", "VORLA_CACHE_DIRECTORY", "cacheDir", none, &v.CacheDir, cache_dir, "", "The directory to cache temporary files. If unspecified and $CACHE_DIRECTORY is set, it will be used for compatibility with systemd."));
  /* 106 */ o.push_back(Row("In Memory Database", "in-memory", "VORLA_IN_MEMORY", "inMemoryDatabase", none, &v.InMemoryDatabase, "", "H", "Controls whether data will be stored in an in-memory database."));
  /* 107 */ o.push_back(Row("Ephemeral Deployment", "ephemeral", "VORLA_EPHEMERAL", "ephemeralDeployment", none, &v.EphemeralDeployment, "", "H", "Controls whether the server should run in ephemeral mode, using a temporary directory for all its files."));
  /* 108 */ o.push_back(Row("Postgres Connection URL", "postgres-url", "VORLA_PG_CONNECTION_URL", "", none, &v.PostgresURL, "", "S", "URL of a PostgreSQL database. If empty, an embedded PostgreSQL is started that stores all data in the config root."));
  /* 109 */ o.push_back(Row("Postgres Auth", "postgres-auth", "VORLA_PG_AUTH", "pgAuth", none, pg_auth, "password", "", "Type of auth to use when connecting to postgres."));
  /* 110 */ o.push_back(Row("Secure Auth Cookie", "secure-auth-cookie", "VORLA_SECURE_AUTH_COOKIE", "secureAuthCookie", n, &v.SecureAuthCookie, "", "W", "Controls if the 'Secure' property is set on browser session cookies."));
  /* 111 */ o.push_back(Row("Terms of Service URL", "terms-of-service-url", "VORLA_TERMS_OF_SERVICE_URL", "termsOfServiceURL", none, &v.TermsOfServiceURL, "", "", "A URL to an external Terms of Service that must be accepted by users when logging in."));
  /* 112 */ o.push_back(Row("Strict-Transport-Security", "strict-transport-security", "VORLA_STRICT_TRANSPORT_SECURITY", "strictTransportSecurity", tls, &v.StrictTransportSecurity, "0", "W", "Controls if the 'Strict-Transport-Security' header is set on all static file responses. This header should only be set if the server is accessed via HTTPS. This value is the MaxAge in seconds of the header; 0 leaves the header out."));
  /* 113 */ o.push_back(Row("Strict-Transport-Security Options", "strict-transport-security-options", "VORLA_STRICT_TRANSPORT_SECURITY_OPTIONS", "strictTransportSecurityOptions", tls, &v.StrictTransportSecurityOptions, "", "W", "Two optional fields can be set in the Strict-Transport-Security header; 'includeSubDomains' and 'preload'. The 'strict-transport-security' flag must be set to a non-zero value for these options to be used."));
  /* 114 */ o.push_back(Row("SSH Keygen Algorithm", "ssh-keygen-algorithm", "VORLA_SSH_KEYGEN_ALGORITHM", "sshKeygenAlgorithm", none, &v.SSHKeygenAlgorithm, "ed25519", "", "The algorithm to use for generating ssh keys. Accepted values are \"ed25519\", \"ecdsa\", or \"rsa4096\"."));
  /* 115 */ o.push_back(Row("Metrics Cache Refresh Interval", "metrics-cache-refresh-interval", "VORLA_METRICS_CACHE_REFRESH_INTERVAL", "", none, &v.MetricsCacheRefreshInterval, "4h0m0s", "DH", "How frequently metrics are refreshed."));
  /* 116 */ o.push_back(Row("Agent Stat Refresh Interval", "agent-stats-refresh-interval", "VORLA_AGENT_STATS_REFRESH_INTERVAL", "", none, &v.AgentStatRefreshInterval, "30s", "DH", "How frequently agent stats are recorded."));
  /* 117 */ o.push_back(Row("Agent Fallback Troubleshooting URL", "agent-fallback-troubleshooting-url", "VORLA_AGENT_FALLBACK_TROUBLESHOOTING_URL", "agentFallbackTroubleshootingURL", none, &v.AgentFallbackTroubleshootingURL, kAgentTroubleshootingURL, "H", "URL to use for agent troubleshooting when not set in the template."));
  /* 118 */ o.push_back(Row("Browser Only", "browser-only", "VORLA_BROWSER_ONLY", "browserOnly", n, &v.BrowserOnly, "", "", "Whether the server only allows connections to workspaces via the browser."));
  /* 119 */ o.push_back(Row("SCIM API Key", "scim-auth-header", "VORLA_SCIM_AUTH_HEADER", "", none, &v.SCIMAPIKey, "", "S", "Enables SCIM and sets the authentication header for the built-in SCIM server. New users are automatically created with OIDC authentication."));
  /* 120 */ o.push_back(Row("External Token Encryption Keys", "external-token-encryption-keys", "VORLA_EXTERNAL_TOKEN_ENCRYPTION_KEYS", "", none, &v.ExternalTokenEncryptionKeys, "", "S", "Encrypt OIDC and Git authentication tokens with AES-256-GCM in the database. The value must be a comma-separated list of base64-encoded keys. Each key, when base64-decoded, must be exactly 32 bytes in length. The first key will be used to encrypt new values. Subsequent keys will be used as a fallback when decrypting."));
  /* 121 */ o.push_back(Row("Disable Path Apps", "disable-path-apps", "VORLA_DISABLE_PATH_APPS", "disablePathApps", none, &v.DisablePathApps, "", "W", "Disable workspace apps that are not served from subdomains. Path-based apps can make requests to the API and are vulnerable to XSS attacks."));
  /* 122 */ o.push_back(Row("Disable Owner Workspace Access", "disable-owner-workspace-access", "VORLA_DISABLE_OWNER_WORKSPACE_ACCESS", "disableOwnerWorkspaceAccess", none, &v.DisableOwnerWorkspaceExec, "", "W", "Remove the permission for the 'owner' role to have workspace execution on all workspaces. This prevents the 'owner' from ssh, apps, and terminal access based on the 'owner' role."));
  /* 123 */ o.push_back(Row("Session Duration", "session-duration", "VORLA_SESSION_DURATION", "sessionDuration", http, &v.Sessions.DefaultDuration, "24h0m0s", "D", "The token expiry duration for browser sessions. Sessions may last longer if they are actively making requests, but this functionality can be disabled via the disable session expiry refresh option."));
  /* 124 */ o.push_back(Row("Disable Session Expiry Refresh", "disable-session-expiry-refresh", "VORLA_DISABLE_SESSION_EXPIRY_REFRESH", "disableSessionExpiryRefresh", http, &v.Sessions.DisableExpiryRefresh, "", "", "Disable automatic session expiry bumping due to activity. This forces all sessions to become invalid after the session expiry duration has been reached."));
  /* 125 */ o.push_back(Row("Disable Password Authentication", "disable-password-auth", "VORLA_DISABLE_PASSWORD_AUTH", "disablePasswordAuth", http, &v.DisablePasswordAuth, "", "", "Disable password authentication. This is recommended for security purposes in production deployments that rely on an identity provider."));
  /* 126 */ o.push_back(Row("Config Path", "config/c", "VORLA_CONFIG_PATH", "", config, &v.Config, "", "", "Specify a YAML file to load configuration from."));
  /* 127 */ o.push_back(Row("SSH Host Prefix", "ssh-hostname-prefix", "VORLA_SSH_HOSTNAME_PREFIX", "sshHostnamePrefix", client, &v.SSHConfig.DeploymentName, "vorla.", "", "The SSH deployment prefix is used in the Host of the ssh config."));
  /* 128 */ o.push_back(Row("SSH Config Options", "ssh-config-options", "VORLA_SSH_CONFIG_OPTIONS", "sshConfigOptions", client, &v.SSHConfig.SSHConfigOptions, "", "", "These SSH config options will override the default SSH config options. Provide options in \"key=value\" or \"key value\" format separated by commas."));
  /* 129 */ o.push_back(Row("CLI Upgrade Message", "cli-upgrade-message", "VORLA_CLI_UPGRADE_MESSAGE", "cliUpgradeMessage", client, &v.CLIUpgradeMessage, "", "", "The upgrade message to display to users when a client version does not match the server version."));
  /* 130 */ o.push_back(Row("Write Config", "write-config", "", "", config, &v.WriteConfig, "", "W", "Write out the current server config as YAML to stdout."));
  /* 131 */ o.push_back(Row("Support Links", "support-links", "VORLA_SUPPORT_LINKS", "supportLinks", none, &v.Support.Links, "", "", "Support links to display in the top right drop down menu."));
  /* 132 */ o.push_back(Row("External Auth Providers", "external-auth-providers", "", "externalAuthProviders", none, &v.ExternalAuthConfigs, "", "H", "External Authentication providers."));
  /* 133 */ o.push_back(Row("Custom zembrel Host", "zembrel-host", "ZEMBREL_HOST", "zembrelHost", none, &v.ZembrelHost, "", "H", "Allow administrators to set a custom zembrel host instead of the default one."));
  /* 134 */ o.push_back(Row("Proxy Health Check Interval", "proxy-health-interval", "VORLA_PROXY_HEALTH_INTERVAL", "proxyHealthInterval", http, &v.ProxyHealthStatusInterval, "1m0s", "D", "The interval in which the server should be checking the status of workspace proxies."));
  /* 135 */ o.push_back(Row("Default Quiet Hours Schedule", "default-quiet-hours-schedule", "VORLA_QUIET_HOURS_DEFAULT_SCHEDULE", "defaultQuietHoursSchedule", quiet_hours, &v.UserQuietHoursSchedule.DefaultSchedule, "CRON_TZ=UTC 0 0 * * *", "", "The default daily cron schedule applied to users that haven't set a custom quiet hours schedule themselves."));
  /* 136 */ o.push_back(Row("Allow Custom Quiet Hours", "allow-custom-quiet-hours", "VORLA_ALLOW_CUSTOM_QUIET_HOURS", "allowCustomQuietHours", quiet_hours, &v.UserQuietHoursSchedule.AllowUserCustom, "true", "", "Allow users to set their own quiet hours schedule for workspaces to stop in (depending on template autostop requirement settings)."));
  /* 137 */ o.push_back(Row("Web Terminal Renderer", "web-terminal-renderer", "VORLA_WEB_TERMINAL_RENDERER", "webTerminalRenderer", client, &v.WebTerminalRenderer, "canvas", "", "The renderer to use when opening a web terminal. Valid values are 'canvas', 'webgl', or 'dom'."));
  /* 138 */ o.push_back(Row("Allow Workspace Renames", "allow-workspace-renames", "VORLA_ALLOW_WORKSPACE_RENAMES", "allowWorkspaceRenames", none, &v.AllowWorkspaceRenames, "false", "", "Deprecated: allow users to rename their workspaces."));
  /* 139 */ o.push_back(Row("Health Check Refresh", "health-check-refresh", "VORLA_HEALTH_CHECK_REFRESH", "refresh", healthcheck, &v.Healthcheck.Refresh, "10m0s", "D", "Refresh interval for healthchecks."));
  /* 140 */ o.push_back(Row("Health Check Threshold: Database", "health-check-threshold-database", "VORLA_HEALTH_CHECK_THRESHOLD_DATABASE", "thresholdDatabase", healthcheck, &v.Healthcheck.ThresholdDatabase, "15ms", "D", "The threshold for the database health check. If the median latency of the database exceeds this threshold over 5 attempts, the database is considered unhealthy."));
  /* 141 */ o.push_back(Row("Email: From Address", "email-from", "VORLA_EMAIL_FROM", "from", email, &v.Notifications.SMTP.From, "", "", "The sender's address to use."));
  /* 142 */ o.push_back(Row("Email: Smarthost", "email-smarthost", "VORLA_EMAIL_SMARTHOST", "smarthost", email, &v.Notifications.SMTP.Smarthost, "", "", "The intermediary SMTP host through which emails are sent."));
  /* 143 */ o.push_back(Row("Email: Hello", "email-hello", "VORLA_EMAIL_HELLO", "hello", email, &v.Notifications.SMTP.Hello, "localhost", "", "The hostname identifying the SMTP server."));
  /* 144 */ o.push_back(Row("Email: Force TLS", "email-force-tls", "VORLA_EMAIL_FORCE_TLS", "forceTLS", email, &v.Notifications.SMTP.ForceTLS, "false", "", "Force a TLS connection to the configured SMTP smarthost."));
  /* 145 */ o.push_back(Row("Email Auth: Identity", "email-auth-identity", "VORLA_EMAIL_AUTH_IDENTITY", "identity", email_auth, &v.Notifications.SMTP.Auth.Identity, "", "", "Identity to use with PLAIN authentication."));
  /* 146 */ o.push_back(Row("Email Auth: Username", "email-auth-username", "VORLA_EMAIL_AUTH_USERNAME", "username", email_auth, &v.Notifications.SMTP.Auth.Username, "", "", "Username to use with PLAIN/LOGIN authentication."));
  /* 147 */ o.push_back(Row("Email Auth: Password", "email-auth-password", "VORLA_EMAIL_AUTH_PASSWORD", "", email_auth, &v.Notifications.SMTP.Auth.Password, "", "S", "Password to use with PLAIN/LOGIN authentication."));
  /* 148 */ o.push_back(Row("Email Auth: Password File", "email-auth-password-file", "VORLA_EMAIL_AUTH_PASSWORD_FILE", "passwordFile", email_auth, &v.Notifications.SMTP.Auth.PasswordFile, "", "", "File from which to load password for use with PLAIN/LOGIN authentication."));
  /* 149 */ o.push_back(Row("Email TLS: StartTLS", "email-tls-starttls", "VORLA_EMAIL_TLS_STARTTLS", "startTLS", email_tls, &v.Notifications.SMTP.TLS.StartTLS, "", "", "Enable STARTTLS to upgrade insecure SMTP connections using TLS."));
  /* 150 */ o.push_back(Row("Email TLS: Server Name", "email-tls-server-name", "VORLA_EMAIL_TLS_SERVERNAME", "serverName", email_tls, &v.Notifications.SMTP.TLS.ServerName, "", "", "Server name to verify against the target certificate."));
  /* 151 */ o.push_back(Row("Email TLS: Skip Certificate Verification (Insecure)", "email-tls-skip-verify", "VORLA_EMAIL_TLS_SKIPVERIFY", "insecureSkipVerify", email_tls, &v.Notifications.SMTP.TLS.InsecureSkipVerify, "", "", "Skip verification of the target server's certificate (insecure)."));
  /* 152 */ o.push_back(Row("Email TLS: Certificate Authority File", "email-tls-ca-cert-file", "VORLA_EMAIL_TLS_CACERTFILE", "caCertFile", email_tls, &v.Notifications.SMTP.TLS.CAFile, "", "", "CA certificate file to use."));
  /* 153 */ o.push_back(Row("Email TLS: Certificate File", "email-tls-cert-file", "VORLA_EMAIL_TLS_CERTFILE", "certFile", email_tls, &v.Notifications.SMTP.TLS.CertFile, "", "", "Certificate file to use."));
  /* 154 */ o.push_back(Row("Email TLS: Certificate Key File", "email-tls-cert-key-file", "VORLA_EMAIL_TLS_CERTKEYFILE", "certKeyFile", email_tls, &v.Notifications.SMTP.TLS.KeyFile, "", "", "Certificate key file to use."));
  /* 155 */ o.push_back(Row("Notifications: Method", "notifications-method", "VORLA_NOTIFICATIONS_METHOD", "method", notifications, &v.Notifications.Method, "smtp", "", "Which delivery method to use (available options: 'smtp', 'webhook')."));
  /* 156 */ o.push_back(Row("Notifications: Dispatch Timeout", "notifications-dispatch-timeout", "VORLA_NOTIFICATIONS_DISPATCH_TIMEOUT", "dispatchTimeout", notifications, &v.Notifications.DispatchTimeout, "1m0s", "D", "How long to wait while a notification is being sent before giving up."));
  /* 157 */ o.push_back(Row("Notifications: Email: From Address", "notifications-email-from", "VORLA_NOTIFICATIONS_EMAIL_FROM", "from", ms, &v.Notifications.SMTP.From, "", "", "The sender's address to use."));
  /* 158 */ o.push_back(Row("Notifications: Email: Smarthost", "notifications-email-smarthost", "VORLA_NOTIFICATIONS_EMAIL_SMARTHOST", "smarthost", ms, &v.Notifications.SMTP.Smarthost, "", "", "The intermediary SMTP host through which emails are sent."));
  /* 159 */ o.push_back(Row("Notifications: Email: Hello", "notifications-email-hello", "VORLA_NOTIFICATIONS_EMAIL_HELLO", "hello", ms, &v.Notifications.SMTP.Hello, "", "", "The hostname identifying the SMTP server."));
  /* 160 */ o.push_back(Row("Notifications: Email: Force TLS", "notifications-email-force-tls", "VORLA_NOTIFICATIONS_EMAIL_FORCE_TLS", "forceTLS", ms, &v.Notifications.SMTP.ForceTLS, "", "", "Force a TLS connection to the configured SMTP smarthost."));
  /* 161 */ o.push_back(Row("Notifications: Email Auth: Identity", "notifications-email-auth-identity", "VORLA_NOTIFICATIONS_EMAIL_AUTH_IDENTITY", "identity", notif_email_auth, &v.Notifications.SMTP.Auth.Identity, "", "", "Identity to use with PLAIN authentication."));
  /* 162 */ o.push_back(Row("Notifications: Email Auth: Username", "notifications-email-auth-username", "VORLA_NOTIFICATIONS_EMAIL_AUTH_USERNAME", "username", notif_email_auth, &v.Notifications.SMTP.Auth.Username, "", "", "Username to use with PLAIN/LOGIN authentication."));
  /* 163 */ o.push_back(Row("Notifications: Email Auth: Password", "notifications-email-auth-password", "VORLA_NOTIFICATIONS_EMAIL_AUTH_PASSWORD", "", notif_email_auth, &v.Notifications.SMTP.Auth.Password, "", "S", "Password to use with PLAIN/LOGIN authentication."));
  /* 164 */ o.push_back(Row("Notifications: Email Auth: Password File", "notifications-email-auth-password-file", "VORLA_NOTIFICATIONS_EMAIL_AUTH_PASSWORD_FILE", "passwordFile", notif_email_auth, &v.Notifications.SMTP.Auth.PasswordFile, "", "", "File from which to load password for use with PLAIN/LOGIN authentication."));
  /* 165 */ o.push_back(Row("Notifications: Email TLS: StartTLS", "notifications-email-tls-starttls", "VORLA_NOTIFICATIONS_EMAIL_TLS_STARTTLS", "startTLS", notif_email_tls, &v.Notifications.SMTP.TLS.StartTLS, "", "", "Enable STARTTLS to upgrade insecure SMTP connections using TLS."));
  /* 166 */ o.push_back(Row("Notifications: Email TLS: Server Name", "notifications-email-tls-server-name", "VORLA_NOTIFICATIONS_EMAIL_TLS_SERVERNAME", "serverName", notif_email_tls, &v.Notifications.SMTP.TLS.ServerName, "", "", "Server name to verify against the target certificate."));
  /* 167 */ o.push_back(Row("Notifications: Email TLS: Skip Certificate Verification (Insecure)", "notifications-email-tls-skip-verify", "VORLA_NOTIFICATIONS_EMAIL_TLS_SKIPVERIFY", "insecureSkipVerify", notif_email_tls, &v.Notifications.SMTP.TLS.InsecureSkipVerify, "", "", "Skip verification of the target server's certificate (insecure)."));
  /* 168 */ o.push_back(Row("Notifications: Email TLS: Certificate Authority File", "notifications-email-tls-ca-cert-file", "VORLA_NOTIFICATIONS_EMAIL_TLS_CACERTFILE", "caCertFile", notif_email_tls, &v.Notifications.SMTP.TLS.CAFile, "", "", "CA certificate file to use."));
  /* 169 */ o.push_back(Row("Notifications: Email TLS: Certificate File", "notifications-email-tls-cert-file", "VORLA_NOTIFICATIONS_EMAIL_TLS_CERTFILE", "certFile", notif_email_tls, &v.Notifications.SMTP.TLS.CertFile, "", "", "Certificate file to use."));
  /* 170 */ o.push_back(Row("Notifications: Email TLS: Certificate Key File", "notifications-email-tls-cert-key-file", "VORLA_NOTIFICATIONS_EMAIL_TLS_CERTKEYFILE", "certKeyFile", notif_email_tls, &v.Notifications.SMTP.TLS.KeyFile, "", "", "Certificate key file to use."));
  /* 171 */ o.push_back(Row("Notifications: Webhook: Endpoint", "notifications-webhook-endpoint", "VORLA_NOTIFICATIONS_WEBHOOK_ENDPOINT", "endpoint", webhook, &v.Notifications.Webhook.Endpoint, "", "", "The endpoint to which to send webhooks."));
  /* 172 */ o.push_back(Row("Notifications: Max Send Attempts", "notifications-max-send-attempts", "VORLA_NOTIFICATIONS_MAX_SEND_ATTEMPTS", "maxSendAttempts", notifications, &v.Notifications.MaxSendAttempts, "5", "", "The upper limit of attempts to send a notification."));
  /* 173 */ o.push_back(Row("Notifications: Retry Interval", "notifications-retry-interval", "VORLA_NOTIFICATIONS_RETRY_INTERVAL", "retryInterval", notifications, &v.Notifications.RetryInterval, "5m0s", "DH", "The minimum time between retries."));
  /* 174 */ o.push_back(Row("Notifications: Store Sync Interval", "notifications-store-sync-interval", "VORLA_NOTIFICATIONS_STORE_SYNC_INTERVAL", "storeSyncInterval", notifications, &v.Notifications.StoreSyncInterval, "2s", "DH", "The notifications system buffers message updates in memory to ease pressure on the database. This option controls how often it synchronizes its state with the database."));
  /* 175 */ o.push_back(Row("Notifications: Store Sync Buffer Size", "notifications-store-sync-buffer-size", "VORLA_NOTIFICATIONS_STORE_SYNC_BUFFER_SIZE", "storeSyncBufferSize", notifications, &v.Notifications.StoreSyncBufferSize, "50", "H", "How many message updates are buffered in memory before the state is synchronized with the database."));
  /* 176 */ o.push_back(Row("Notifications: Lease Period", "notifications-lease-period", "VORLA_NOTIFICATIONS_LEASE_PERIOD", "leasePeriod", notifications, &v.Notifications.LeasePeriod, "2m0s", "DH", "How long a notifier should lease a message. This is effectively how long a notification is 'owned' by a notifier."));
  /* 177 */ o.push_back(Row("Notifications: Lease Count", "notifications-lease-count", "VORLA_NOTIFICATIONS_LEASE_COUNT", "leaseCount", notifications, &v.Notifications.LeaseCount, "20", "H", "How many notifications a notifier should lease per fetch interval."));
  /* 178 */ o.push_back(Row("Notifications: Fetch Interval", "notifications-fetch-interval", "VORLA_NOTIFICATIONS_FETCH_INTERVAL", "fetchInterval", notifications, &v.Notifications.FetchInterval, "15s", "DH", "How often to query the database for queued notifications."));
  // clang-format on

  // Replaced options list full copies of their replacements.
  auto instead = [&o](size_t replaced, std::initializer_list<size_t> by) {
    // Copies the replacement as it is at this moment. Both rows must exist by then, which is why
    // the calls stand after the table, and a later change to row i would not reach the copy. If a
    // replacement were itself replaced, its own call would have to come first to be part of the
    // copy.
    for (size_t i : by) o[replaced].use_instead.push_back(o[i]);
  };
  // The old combined bind address gives way to the separate HTTP and TLS addresses.
  instead(8, {6, 7});
  // Redirecting HTTP to HTTPS is replaced by the redirect to the access URL.
  instead(10, {3});
  // Both telemetry rows point to the same field, so the old flag keeps working while the new one
  // is suggested.
  instead(74, {73});
  // Verbose is replaced by the log filter.
  instead(88, {89});
  // Pairs the fourteen notification email rows with the general email rows in the same order: 157
  // with 141, both From Address, up to 170 with 154, both Certificate Key File. Each pair shares a
  // field. The loop depends on the two blocks having the same order, so a row added to one has to
  // be added to the other at the same position.
  for (size_t i = 0; i < 14; i++) instead(157 + i, {141 + i});

  return tolvan::OptionSet(std::move(o));
}

// Returns a copy whose secret options are cleared and leaves this record unchanged. The copy is
// made by writing the settings to JSON and reading them into a fresh record, so a field without a
// JSON form comes out at its default. Failures of the writing, the reading or the clearing are
// returned in place of a copy.
platform::Result<DeploymentValues> DeploymentValues::WithoutSecrets() const {
  ASSIGN_OR_RETURN(ordered_json j, DeploymentValuesJSON(*this));
  DeploymentValues copy;
  RETURN_IF_ERROR(ReadDeploymentValuesJSON(j, &copy));
  // The options are built on the copy and point into it, so the clearing below does not touch the
  // original.
  tolvan::OptionSet opts = copy.Options();
  for (tolvan::Option& o : opts) {
    // The S mark in the table decides what counts as secret. A new secret setting without that
    // mark would be carried over into the copy.
    if (!o.annotations.IsSet("secret")) continue;
    // Clearing works by setting the empty text, which is accepted here for strings and string
    // lists alone. For a secret of another type the call fails instead of returning a copy that
    // still holds it.
    if (dynamic_cast<tolvan::StringValue*>(o.value) == nullptr &&
        dynamic_cast<tolvan::StringArray*>(o.value) == nullptr) {
      return Errorf("unsupported type %s", o.value->Type());
    }
    // The two email password rows share one field, which is thus set twice to the same effect.
    RETURN_IF_ERROR(o.value->Set(""));
  }
  return copy;
}

// ---------------------------------------------------------------------------
// Server information.

namespace {

// Checks characters, not size, so digits that would overflow an integer are fine. The empty text
// is no number.
bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A number without a leading zero (0 itself allowed).
bool IsNum(std::string_view s) { return AllDigits(s) && (s.size() == 1 || s[0] != '0'); }

// Letters, digits and the dash, compared as ASCII ranges so that the locale has no influence. An
// empty identifier is refused, which rules out two dots in a row, as in "rc..1".
bool IsIdentChars(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
  }
  return true;
}

}  // namespace

// Brings a version into the form vX.Y.Z with an optional pre-release part, or returns the empty
// text if it is not valid. Missing numbers become 0 and the build part is checked, then dropped:
// v1.2 gives v1.2.0, and v1.2.3-rc.1+b5 gives v1.2.3-rc.1. The numbers are handled as text, so
// large ones cannot overflow.
std::string CanonicalSemver(std::string_view v) {
  if (v.empty() || v[0] != 'v') return "";
  std::string_view rest = v.substr(1);
  std::string_view core = rest;
  std::string_view pre, build;
  bool has_pre = false;
  // The build part is cut off before the dash is searched, because it may contain dashes: in
  // "v1.2.3+a-b" the dash does not start a pre-release.
  size_t plus = rest.find('+');
  if (plus != std::string_view::npos) {
    build = rest.substr(plus + 1);
    core = rest.substr(0, plus);
    for (const std::string& id : platform::Split(build, ".")) {
      // Leading zeros are allowed in build identifiers, so "+007" passes here.
      if (!IsIdentChars(id)) return "";
    }
  }
  // The first dash starts the pre-release, and later dashes belong to it: "1.0.0-a-b" has the
  // pre-release a-b.
  size_t dash = core.find('-');
  if (dash != std::string_view::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    has_pre = true;
    for (const std::string& id : platform::Split(pre, ".")) {
      if (!IsIdentChars(id)) return "";
      // A purely numeric identifier must not have a leading zero: rc.1 passes and rc.01 does not.
      // An identifier with letters such as 0a is not affected.
      if (AllDigits(id) && !IsNum(id)) return "";
    }
  }
  std::vector<std::string> nums = platform::Split(core, ".");
  // One to three numbers are accepted; a fourth makes the version invalid.
  if (nums.empty() || nums.size() > 3) return "";
  for (const std::string& n : nums) {
    // Rejects empty parts, letters and leading zeros: 1..2, 1.x and 1.02 all fail.
    if (!IsNum(n)) return "";
  }
  // A shorthand (v1, v1.2) may not carry a pre-release or build part.
  if (nums.size() < 3 && (has_pre || plus != std::string_view::npos)) return "";
  while (nums.size() < 3) nums.push_back("0");
  // At this point nums has exactly three entries, each of them a checked number.
  std::string out = "v" + platform::Join(nums, ".");
  // The build part is left out of the result, so versions that differ in it alone become equal.
  if (has_pre) out += "-" + std::string(pre);
  return out;
}

// The server's version in a form that can be compared. A development version such as
// v2.1.0-devel+abc is first rewritten to v2.1.0+devel-abc, so that devel counts as build
// information and not as a pre-release, and the result is v2.1.0. A version that is not valid
// gives the empty text.
std::string BuildInfoResponse::CanonicalVersion() const {
  std::string v = Version;
  const std::string from = "-devel+", to = "+devel-";
  // The search goes on behind the inserted text, so what was just written is not looked at again
  // and the loop ends.
  for (size_t i = v.find(from); i != std::string::npos; i = v.find(from, i + to.size())) v.replace(i, from.size(), to);
  return CanonicalSemver(v);
}

// Compares whole names exactly, case included. A "*" in the list matches just the name "*" here;
// it is not expanded.
bool Experiments::Enabled(std::string_view name) const {
  for (const Experiment& e : *this) {
    if (e == name) return true;
  }
  return false;
}

// The cast to the base vector selects nlohmann's conversion for vectors. Without it the assignment
// would look for a conversion of Experiments and come back to this function.
void to_json(nlohmann::json& j, const Experiments& v) { j = static_cast<const std::vector<Experiment>&>(v); }
void from_json(const nlohmann::json& j, Experiments& v) {
  // Cleared before null is checked, so null gives an empty list and old entries do not mix with
  // the new ones.
  v.clear();
  if (j.is_null()) return;
  // An element that is not a string makes get throw nlohmann's type_error; the entries before it
  // are in v by then.
  for (const auto& e : j) v.push_back(e.get<std::string>());
}
// nlohmann::json and ordered_json are different types, so both need their own pair of conversions.
// A change to one pair has to be repeated in the other.
void to_json(nlohmann::ordered_json& j, const Experiments& v) { j = static_cast<const std::vector<Experiment>&>(v); }
void from_json(const nlohmann::ordered_json& j, Experiments& v) {
  v.clear();
  if (j.is_null()) return;
  for (const auto& e : j) v.push_back(e.get<std::string>());
}

// Writes config and then options, and leaves out the part that is missing: an empty Values pointer
// gives no config key, and an empty option set no options key. The values are written as they are,
// so secrets have to be removed beforehand.
void to_json(nlohmann::ordered_json& j, const DeploymentConfig& v) {
  j = ordered_json::object();
  if (v.Values) {
    auto values = DeploymentValuesJSON(*v.Values);
    // This conversion has no way to return an error, so settings that cannot be encoded appear as
    // null.
    j["config"] = values ? *values : ordered_json();
  }
  if (!v.Options.options().empty()) {
    ordered_json opts = ordered_json::array();
    for (const tolvan::Option& o : v.Options) {
      auto oj = o.MarshalJSON();
      // An option that fails to encode becomes null and keeps its place, so the array has as many
      // entries as the set. The others are converted to ordered_json through their text.
      opts.push_back(oj ? ordered_json::parse(oj->dump()) : ordered_json());
    }
    j["options"] = std::move(opts);
  }
}

// ---------------------------------------------------------------------------
// Endpoints.

namespace {

// Each row gives the type to decode, the method, the path, the accepted status and how errors are
// wrapped. The table is constexpr, so the calls below share it without setup at run time. The
// build information and the deployment settings are not listed because their methods handle the
// answer themselves.
constexpr Endpoint<vorlasdk::DeploymentStats> kDeploymentStats{"GET", "/api/v2/deployment/stats", Status::Exact(200),
                                                               Wrap::kExecuteRequest};
constexpr Endpoint<AppearanceConfig> kAppearance{"GET", "/api/v2/appearance", Status::Exact(200), Wrap::kNone};
// The type is void because the answer's content is not used; the status decides about success.
constexpr Endpoint<void> kUpdateAppearance{"PUT", "/api/v2/appearance", Status::Exact(200), Wrap::kNone};
constexpr Endpoint<vorlasdk::Experiments> kExperiments{"GET", "/api/v2/experiments", Status::Exact(200), Wrap::kNone};
constexpr Endpoint<AvailableExperiments> kSafeExperiments{"GET", "/api/v2/experiments/available", Status::Exact(200),
                                                          Wrap::kNone};
constexpr Endpoint<DAUsResponse> kDeploymentDAUs{"GET", "/api/v2/insights/daus", Status::Exact(200),
                                                 Wrap::kExecuteRequest};
constexpr Endpoint<AppHostResponse> kAppHost{"GET", "/api/v2/applications/host", Status::Exact(200), Wrap::kNone};
constexpr Endpoint<SSHConfigResponse> kSSHConfiguration{"GET", "/api/v2/deployment/ssh", Status::Exact(200),
                                                        Wrap::kNone};

}  // namespace

// Fetches the settings and the option table of the server. The result has room for both a
// configuration and an error, so the caller must check error first: a failed request or status
// leaves the configuration at its defaults, while a later failure leaves it with an option table
// and perhaps some decoded values.
DeploymentConfigResult DeploymentEndpoints::DeploymentConfig(const platform::Context& ctx) const {
  DeploymentConfigResult out;
  auto res = self().Request(ctx, "GET", "/api/v2/deployment/config");
  if (!res) {
    out.error = Errorf("execute request: %w", res.error());
    return out;
  }
  // Checked before anything is decoded, since the body of such an answer describes an error and
  // not a configuration.
  if (res->status_code != 200) {
    out.error = ReadBodyAsError(&*res);
    return out;
  }
  auto data = platform::http::ReadAll(*res->body);
  (void)res->body->Close();  // the body was read whole
  // The record lives on the heap, so its address stays the same when the result is returned. The
  // options built on the next line point into it and depend on that.
  out.config.Values = std::make_shared<DeploymentValues>();
  // The set is built before decoding, so the incoming options are applied to the known table.
  out.config.Options = out.config.Values->Options();
  // Looked at after the body is closed and the table is set up, so a failed read still returns a
  // configuration with its options.
  if (!data) {
    out.error = data.error();
    return out;
  }
  auto doc = ParseFirstJSON(*data);
  if (!doc) {
    out.error = doc.error();
    return out;
  }
  // Guards the loop below, which asks the iterator for keys; nlohmann throws if the value is not
  // an object.
  if (!doc->is_object()) {
    out.error = Errorf("decode deployment config: expected an object, got %s", std::string(doc->type_name()));
    return out;
  }
  // Keys in the order they come, so that a later key wins.
  for (auto it = doc->begin(); it != doc->end(); ++it) {
    if (it.key() == "config") {
      // Null is skipped and keeps the empty settings made above; ReadDeploymentValuesJSON would
      // refuse it.
      if (it->is_null()) continue;
      // Writes into the same record that the options point to, so the new values are visible
      // through both.
      if (platform::Error e = ReadDeploymentValuesJSON(*it, out.config.Values.get())) {
        out.error = e;
        return out;
      }
    } else if (it.key() == "options") {
      if (it->is_null()) continue;
      // The option set parses text, so the sub-document is dumped for it first.
      if (platform::Error e = out.config.Options.UnmarshalJSON(it->dump())) {
        out.error = e;
        return out;
      }
    }
  }
  return out;
}

platform::Result<vorlasdk::DeploymentStats> DeploymentEndpoints::DeploymentStats(const platform::Context& ctx) const {
  return Call(self(), ctx, kDeploymentStats, {});
}

platform::Result<AppearanceConfig> DeploymentEndpoints::Appearance(const platform::Context& ctx) const {
  return Call(self(), ctx, kAppearance, {});
}

// Sends req as the body of the PUT and reduces the answer to an error or none; there is no decoded
// value to hand on.
platform::Error DeploymentEndpoints::UpdateAppearance(const platform::Context& ctx,
                                                      const UpdateAppearanceConfig& req) const {
  auto r = Call(self(), ctx, kUpdateAppearance, {}, req);
  if (!r) return r.error();
  return nullptr;
}

// Does the request by hand instead of using Call, since it also checks the content type. Reading
// or decoding errors are returned without a prefix.
platform::Result<BuildInfoResponse> DeploymentEndpoints::BuildInfo(const platform::Context& ctx) const {
  auto res = self().Request(ctx, "GET", "/api/v2/buildinfo");
  if (!res) return res.error();
  // A 200 answer that is not declared as JSON, such as a web page from another server at that
  // address, is treated as an error as well and does not reach the decoder.
  if (res->status_code != 200 || ExpectJSONMime(*res)) return ReadBodyAsError(&*res);
  auto data = platform::http::ReadAll(*res->body);
  (void)res->body->Close();  // the body was read whole
  // Checked after closing, so the body is closed on a failed read too.
  if (!data) return data.error();
  BuildInfoResponse out;
  if (platform::Error e = DecodeJSON(*data, out)) return e;
  return out;
}

platform::Result<vorlasdk::Experiments> DeploymentEndpoints::Experiments(const platform::Context& ctx) const {
  return Call(self(), ctx, kExperiments, {});
}

// The server wraps the list in an object; the caller gets the Safe list from it, and a failed call
// is passed on unchanged.
platform::Result<std::vector<Experiment>> DeploymentEndpoints::SafeExperiments(const platform::Context& ctx) const {
  ASSIGN_OR_RETURN(AvailableExperiments a, Call(self(), ctx, kSafeExperiments, {}));
  return a.Safe;
}

// Asks for the daily active users with the days split at the given offset. The sign is the one
// TimezoneOffsetHour produces, so UTC+2 is passed as -2 and sent as tz_offset=-2.
platform::Result<DAUsResponse> DeploymentEndpoints::DeploymentDAUs(const platform::Context& ctx,
                                                                   int tz_hour_offset) const {
  DAURequest req;
  req.TZHourOffset = tz_hour_offset;
  // The option is applied later, while the request is built, so the lambda holds its own copy of
  // req. The reference to q is used just during the inner call and does not outlive it.
  RequestOption opt = QueryOption([req](platform::http::Values& q) {
    req.ApplyQuery([&q](std::string_view key, std::string value) { q.Set(std::string(key), std::move(value)); });
  });
  // The nullptr stands for no body and is written out so that the option list can follow it.
  return Call(self(), ctx, kDeploymentDAUs, {}, nullptr, {opt});
}

// Uses the offset of this machine's zone at the current time, so the value changes with summer
// time: in central Europe it is -1 in winter and -2 in summer. Zones with half hours are cut to
// whole hours.
platform::Result<DAUsResponse> DeploymentEndpoints::DeploymentDAUsLocalTZ(const platform::Context& ctx) const {
  return DeploymentDAUs(ctx, TimezoneOffsetHour(platform::Location::Local()));
}

// Unwraps the single field Host of the answer. An empty text is returned as it is and is not an
// error here.
platform::Result<std::string> DeploymentEndpoints::AppHost(const platform::Context& ctx) const {
  ASSIGN_OR_RETURN(AppHostResponse r, Call(self(), ctx, kAppHost, {}));
  return r.Host;
}

// Fetches the client-side SSH settings as the server sends them; the answer's options are not
// parsed or checked here.
platform::Result<SSHConfigResponse> DeploymentEndpoints::SSHConfiguration(const platform::Context& ctx) const {
  return Call(self(), ctx, kSSHConfiguration, {});
}

}  // namespace vorlasdk
