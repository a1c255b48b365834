// The server's deployment settings: the record DeploymentValues with its
// nested records, its JSON form, and the option set that describes every
// setting (name, flag, environment variable, YAML key, default, group and
// marks) bound to the fields of one record; the deployment and
// server-information endpoints of the client.
//
//   vorlasdk::DeploymentValues values;
//   tolvan::OptionSet opts = values.Options();   // 179 options bound to `values`
//   RETURN_IF_ERROR(opts.SetDefaults());
//   auto secretless = values.WithoutSecrets();
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/context.h"
#include "platform/base/result.h"
#include "platform/base/time.h"
#include "platform/base/uuid.h"
// The record codecs come before the option library, whose headers use
// nlohmann's optional support (a block of their own keeps the order).
#include "vorlasdk/dau.h"
#include "vorlasdk/record.h"

#include "tolvan/option.h"
#include "tolvan/values.h"

namespace vorlasdk {

class ClientCore;

// One link of the support menu.
struct LinkConfig {
  std::string Name;    // "name"
  std::string Target;  // "target"
  std::string Icon;    // "icon": "bug", "chat", "docs", ...
  friend bool operator==(const LinkConfig&, const LinkConfig&) = default;
};
VORLASDK_RECORD(LinkConfig, Key("name", &LinkConfig::Name), Key("target", &LinkConfig::Target),
                Key("icon", &LinkConfig::Icon))

// One external authentication provider. ClientSecret and ExtraTokenKeys
// are read from and written to YAML only, never to JSON.
struct ExternalAuthConfig {
  std::string Type;
  std::string ClientID;
  std::string ClientSecret;
  std::string ID;
  std::string AuthURL;
  std::string TokenURL;
  std::string ValidateURL;
  std::string AppInstallURL;
  std::string AppInstallationsURL;
  bool NoRefresh = false;
  std::vector<std::string> Scopes;
  std::vector<std::string> ExtraTokenKeys;
  bool DeviceFlow = false;
  std::string DeviceCodeURL;
  std::string Regex;
  std::string DisplayName;
  std::string DisplayIcon;
  friend bool operator==(const ExternalAuthConfig&, const ExternalAuthConfig&) = default;
};

}  // namespace vorlasdk

namespace tolvan {

template <>
struct StructCodec<vorlasdk::LinkConfig> {
  static std::string Name() { return "vorlasdk.LinkConfig"; }
  static Result<yaml::Node> ToYAML(const vorlasdk::LinkConfig& v);
  static Error FromYAML(const yaml::Node& n, vorlasdk::LinkConfig* out);
  static Json ToJSON(const vorlasdk::LinkConfig& v);
  static Error FromJSON(const Json& j, vorlasdk::LinkConfig* out);
};

template <>
struct StructCodec<vorlasdk::ExternalAuthConfig> {
  static std::string Name() { return "vorlasdk.ExternalAuthConfig"; }
  static Result<yaml::Node> ToYAML(const vorlasdk::ExternalAuthConfig& v);
  static Error FromYAML(const yaml::Node& n, vorlasdk::ExternalAuthConfig* out);
  static Json ToJSON(const vorlasdk::ExternalAuthConfig& v);
  static Error FromJSON(const Json& j, vorlasdk::ExternalAuthConfig* out);
};

}  // namespace tolvan

namespace vorlasdk {

struct DERPServerConfig {
  tolvan::Bool Enable;
  tolvan::Int64 RegionID;
  tolvan::StringValue RegionCode;
  tolvan::StringValue RegionName;
  tolvan::StringArray STUNAddresses;
  tolvan::URL RelayURL;
};

struct DERPConfig {
  tolvan::Bool BlockDirect;
  tolvan::Bool ForceWebSockets;
  tolvan::StringValue URL;
  tolvan::StringValue Path;
};

struct DERP {
  DERPServerConfig Server;
  DERPConfig Config;
};

struct PrometheusConfig {
  tolvan::Bool Enable;
  tolvan::HostPort Address;
  tolvan::Bool CollectAgentStats;
  tolvan::Bool CollectDBMetrics;
  tolvan::StringArray AggregateAgentStatsBy;
};

struct PprofConfig {
  tolvan::Bool Enable;
  tolvan::HostPort Address;
};

struct OAuth2GithubConfig {
  tolvan::StringValue ClientID;
  tolvan::StringValue ClientSecret;
  tolvan::StringArray AllowedOrgs;
  tolvan::StringArray AllowedTeams;
  tolvan::Bool AllowSignups;
  tolvan::Bool AllowEveryone;
  tolvan::StringValue EnterpriseBaseURL;
};

struct OAuth2Config {
  OAuth2GithubConfig Github;
};

struct OIDCConfig {
  tolvan::Bool AllowSignups;
  tolvan::StringValue ClientID;
  tolvan::StringValue ClientSecret;
  tolvan::StringValue ClientKeyFile;
  tolvan::StringValue ClientCertFile;
  tolvan::StringArray EmailDomain;
  tolvan::StringValue IssuerURL;
  tolvan::StringArray Scopes;
  tolvan::Bool IgnoreEmailVerified;
  tolvan::StringValue UsernameField;
  tolvan::StringValue NameField;
  tolvan::StringValue EmailField;
  tolvan::Struct<std::map<std::string, std::string>> AuthURLParams;
  tolvan::Bool IgnoreUserInfo;
  tolvan::StringValue OrganizationField;
  tolvan::Struct<std::map<std::string, std::vector<platform::UUID>>> OrganizationMapping;
  tolvan::Bool OrganizationAssignDefault;
  tolvan::Bool GroupAutoCreate;
  tolvan::Regexp GroupRegexFilter;
  tolvan::StringArray GroupAllowList;
  tolvan::StringValue GroupField;
  tolvan::Struct<std::map<std::string, std::string>> GroupMapping;
  tolvan::StringValue UserRoleField;
  tolvan::Struct<std::map<std::string, std::vector<std::string>>> UserRoleMapping;
  tolvan::StringArray UserRolesDefault;
  tolvan::StringValue SignInText;
  tolvan::URL IconURL;
  tolvan::StringValue SignupsDisabledText;
  tolvan::Bool SkipIssuerChecks;
};

struct TelemetryConfig {
  tolvan::Bool Enable;
  tolvan::Bool Trace;  // bound by no option: keeps what a decoded answer held
  tolvan::URL URL;
};

struct TLSConfig {
  tolvan::Bool Enable;
  tolvan::HostPort Address;
  tolvan::Bool RedirectHTTP;
  tolvan::StringArray CertFiles;
  tolvan::StringValue ClientAuth;
  tolvan::StringValue ClientCAFile;
  tolvan::StringArray KeyFiles;
  tolvan::StringValue MinVersion;
  tolvan::StringValue ClientCertFile;
  tolvan::StringValue ClientKeyFile;
  tolvan::StringArray SupportedCiphers;
  tolvan::Bool AllowInsecureCiphers;
};

struct TraceConfig {
  tolvan::Bool Enable;
  tolvan::StringValue HoneycombAPIKey;
  tolvan::Bool CaptureLogs;
  tolvan::Bool DataDog;
};

struct ProvisionerConfig {
  tolvan::Int64 Daemons;
  tolvan::StringArray DaemonTypes;
  tolvan::Duration DaemonPollInterval;
  tolvan::Duration DaemonPollJitter;
  tolvan::Duration ForceCancelInterval;
  tolvan::StringValue DaemonPSK;
};

struct RateLimitConfig {
  tolvan::Bool DisableAll;
  tolvan::Int64 API;
};

struct SwaggerConfig {
  tolvan::Bool Enable;
};

struct LoggingConfig {
  tolvan::StringArray Filter;
  tolvan::StringValue Human;
  tolvan::StringValue JSON;
  tolvan::StringValue Stackdriver;
};

struct DangerousConfig {
  tolvan::Bool AllowPathAppSharing;
  tolvan::Bool AllowPathAppSiteOwnerAccess;
  tolvan::Bool AllowAllCors;
};

struct SessionLifetime {
  tolvan::Bool DisableExpiryRefresh;
  tolvan::Duration DefaultDuration;
  tolvan::Duration DefaultTokenDuration;
  tolvan::Duration MaximumTokenDuration;
};

struct SupportConfig {
  tolvan::Struct<std::vector<LinkConfig>> Links;
};

struct SSHConfig {
  tolvan::StringValue DeploymentName;
  tolvan::StringArray SSHConfigOptions;

  // The options as a map from key to value; a later entry of one key
  // replaces an earlier one; the first entry that does not parse fails.
  platform::Result<std::map<std::string, std::string>> ParseOptions() const;
};

// Splits one SSH option at its first space or "=" (nothing trimmed).
platform::Result<std::pair<std::string, std::string>> ParseSSHConfigOption(std::string_view option);

struct UserQuietHoursScheduleConfig {
  tolvan::StringValue DefaultSchedule;
  tolvan::Bool AllowUserCustom;
};

struct HealthcheckConfig {
  tolvan::Duration Refresh;
  tolvan::Duration ThresholdDatabase;
};

struct NotificationsEmailAuthConfig {
  tolvan::StringValue Identity;
  tolvan::StringValue Username;
  tolvan::StringValue Password;
  tolvan::StringValue PasswordFile;

  bool Empty() const;
};

struct NotificationsEmailTLSConfig {
  tolvan::Bool StartTLS;
  tolvan::StringValue ServerName;
  tolvan::Bool InsecureSkipVerify;
  tolvan::StringValue CAFile;
  tolvan::StringValue CertFile;
  tolvan::StringValue KeyFile;

  bool Empty() const;
};

struct NotificationsEmailConfig {
  tolvan::StringValue From;
  tolvan::StringValue Smarthost;
  tolvan::StringValue Hello;
  NotificationsEmailAuthConfig Auth;
  NotificationsEmailTLSConfig TLS;
  tolvan::Bool ForceTLS;
};

struct NotificationsWebhookConfig {
  tolvan::URL Endpoint;
};

struct NotificationsConfig {
  tolvan::Int64 MaxSendAttempts;
  tolvan::Duration RetryInterval;
  tolvan::Duration StoreSyncInterval;
  tolvan::Int64 StoreSyncBufferSize;
  tolvan::Duration LeasePeriod;
  tolvan::Int64 LeaseCount;
  tolvan::Duration FetchInterval;
  tolvan::StringValue Method;
  tolvan::Duration DispatchTimeout;
  NotificationsEmailConfig SMTP;
  NotificationsWebhookConfig Webhook;

  // True when an e-mail smarthost or a webhook endpoint is set.
  bool Enabled() const;
};

// Values that options wrap around fields (checks, choices). They belong to
// the record whose fields they wrap; a copy of the record starts without.
class OwnedValues {
 public:
  OwnedValues() = default;
  OwnedValues(const OwnedValues&) {}
  OwnedValues& operator=(const OwnedValues&) { return *this; }
  tolvan::Value* Keep(std::unique_ptr<tolvan::Value> v) {
    held_.push_back(std::move(v));
    return held_.back().get();
  }

 private:
  std::vector<std::unique_ptr<tolvan::Value>> held_;
};

struct DeploymentValues {
  tolvan::Bool Verbose;
  tolvan::URL AccessURL;
  tolvan::StringValue WildcardAccessURL;
  tolvan::URL DocsURL;
  tolvan::Bool RedirectToAccessURL;
  tolvan::StringValue HTTPAddress;
  tolvan::Duration AutobuildPollInterval;
  tolvan::Duration JobHangDetectorInterval;
  vorlasdk::DERP DERP;
  PrometheusConfig Prometheus;
  PprofConfig Pprof;
  tolvan::StringArray ProxyTrustedHeaders;
  tolvan::StringArray ProxyTrustedOrigins;
  tolvan::StringValue CacheDir;
  tolvan::Bool InMemoryDatabase;
  tolvan::Bool EphemeralDeployment;
  tolvan::StringValue PostgresURL;
  std::string PostgresAuth;
  OAuth2Config OAuth2;
  OIDCConfig OIDC;
  TelemetryConfig Telemetry;
  TLSConfig TLS;
  TraceConfig Trace;
  tolvan::Bool SecureAuthCookie;
  tolvan::Int64 StrictTransportSecurity;
  tolvan::StringArray StrictTransportSecurityOptions;
  tolvan::StringValue SSHKeygenAlgorithm;
  tolvan::Duration MetricsCacheRefreshInterval;
  tolvan::Duration AgentStatRefreshInterval;
  tolvan::URL AgentFallbackTroubleshootingURL;
  tolvan::Bool BrowserOnly;
  tolvan::StringValue SCIMAPIKey;
  tolvan::StringArray ExternalTokenEncryptionKeys;
  ProvisionerConfig Provisioner;
  RateLimitConfig RateLimit;
  tolvan::StringArray Experiments;
  tolvan::Bool UpdateCheck;
  SwaggerConfig Swagger;
  LoggingConfig Logging;
  DangerousConfig Dangerous;
  tolvan::Bool DisablePathApps;
  SessionLifetime Sessions;
  tolvan::Bool DisablePasswordAuth;
  SupportConfig Support;
  tolvan::Struct<std::vector<ExternalAuthConfig>> ExternalAuthConfigs;
  vorlasdk::SSHConfig SSHConfig;
  tolvan::StringValue ZembrelHost;
  tolvan::Bool DisableOwnerWorkspaceExec;
  tolvan::Duration ProxyHealthStatusInterval;
  tolvan::Bool EnableTerraformDebugMode;
  UserQuietHoursScheduleConfig UserQuietHoursSchedule;
  tolvan::StringValue WebTerminalRenderer;
  tolvan::Bool AllowWorkspaceRenames;
  HealthcheckConfig Healthcheck;
  tolvan::StringValue CLIUpgradeMessage;
  tolvan::StringValue TermsOfServiceURL;
  NotificationsConfig Notifications;
  tolvan::StringArray AdditionalCSPPolicy;
  tolvan::YAMLConfigPath Config;
  tolvan::Bool WriteConfig;
  tolvan::HostPort Address;

  // The 179 options, in order, bound to this record's fields (which must
  // outlive the set). Never fails; reads the environment only for the
  // cache directory's default.
  tolvan::OptionSet Options();

  // A copy made through the JSON form with every secret setting emptied;
  // the receiver is not changed.
  platform::Result<DeploymentValues> WithoutSecrets() const;

  OwnedValues owned;
};

// The JSON form: top-level settings of a plain kind left out when empty,
// nested records written whole.
platform::Result<nlohmann::ordered_json> DeploymentValuesJSON(const DeploymentValues& v);
// Reads a JSON object into the record, key by key (absent keys stay).
platform::Error ReadDeploymentValuesJSON(const nlohmann::ordered_json& j, DeploymentValues* v);

// The default cache directory: the per-user cache directory (else $TMPDIR,
// else /tmp), replaced by $CACHE_DIRECTORY, then by
// $VIVIZUDUD_CACHE_DIRECTORY, with "vorla" joined to it.
std::string DefaultCacheDir();
// The documentation URL of this build's release (the base URL for a
// development build).
std::string DefaultDocsURL();
// The version text cut before its first "-", then before its first "+".
std::string removeTrailingVersionInfo(std::string_view version);

// Reserved addresses behind defaults that name a service of the vendor.
inline constexpr const char* kDocsBaseURL = "https://docs.vorla.invalid";
inline constexpr const char* kTelemetryURL = "https://telemetry.vorla.invalid";
inline constexpr const char* kAgentTroubleshootingURL = "https://docs.vorla.invalid/admin/templates/troubleshooting";
inline constexpr const char* kDefaultSTUNAddresses =
    "stun1.vorla.invalid:19302,stun2.vorla.invalid:19302,stun3.vorla.invalid:19302,"
    "stun4.vorla.invalid:19302,stun5.vorla.invalid:19302";

// ---------------------------------------------------------------------------
// Endpoint records.

// The settings and their option descriptions, both bound to one record.
struct DeploymentConfig {
  std::shared_ptr<DeploymentValues> Values;  // "config"
  tolvan::OptionSet Options;                 // "options"
};
void to_json(nlohmann::ordered_json& j, const DeploymentConfig& v);

struct WorkspaceConnectionLatencyMS {
  double P50 = 0;
  double P95 = 0;
};
VORLASDK_RECORD(WorkspaceConnectionLatencyMS, Key("P50", &WorkspaceConnectionLatencyMS::P50),
                Key("P95", &WorkspaceConnectionLatencyMS::P95))

struct WorkspaceDeploymentStats {
  int64_t Pending = 0;
  int64_t Building = 0;
  int64_t Running = 0;
  int64_t Failed = 0;
  int64_t Stopped = 0;
  WorkspaceConnectionLatencyMS ConnectionLatencyMS;
  int64_t RxBytes = 0;
  int64_t TxBytes = 0;
};
VORLASDK_RECORD(WorkspaceDeploymentStats, Key("pending", &WorkspaceDeploymentStats::Pending),
                Key("building", &WorkspaceDeploymentStats::Building),
                Key("running", &WorkspaceDeploymentStats::Running), Key("failed", &WorkspaceDeploymentStats::Failed),
                Key("stopped", &WorkspaceDeploymentStats::Stopped),
                Key("connection_latency_ms", &WorkspaceDeploymentStats::ConnectionLatencyMS),
                Key("rx_bytes", &WorkspaceDeploymentStats::RxBytes),
                Key("tx_bytes", &WorkspaceDeploymentStats::TxBytes))

struct SessionCountDeploymentStats {
  int64_t VSCode = 0;
  int64_t SSH = 0;
  int64_t JetBrains = 0;
  int64_t ReconnectingPTY = 0;
};
VORLASDK_RECORD(SessionCountDeploymentStats, Key("vscode", &SessionCountDeploymentStats::VSCode),
                Key("ssh", &SessionCountDeploymentStats::SSH),
                Key("jetbrains", &SessionCountDeploymentStats::JetBrains),
                Key("reconnecting_pty", &SessionCountDeploymentStats::ReconnectingPTY))

struct DeploymentStats {
  platform::Time AggregatedFrom;
  platform::Time CollectedAt;
  platform::Time NextUpdateAt;
  WorkspaceDeploymentStats Workspaces;
  SessionCountDeploymentStats SessionCount;
};
VORLASDK_RECORD(DeploymentStats, Key("aggregated_from", &DeploymentStats::AggregatedFrom),
                Key("collected_at", &DeploymentStats::CollectedAt),
                Key("next_update_at", &DeploymentStats::NextUpdateAt), Key("workspaces", &DeploymentStats::Workspaces),
                Key("session_count", &DeploymentStats::SessionCount))

struct BannerConfig {
  bool Enabled = false;
  std::string Message;
  std::string BackgroundColor;
};
VORLASDK_RECORD(BannerConfig, Key("enabled", &BannerConfig::Enabled),
                Key("message", &BannerConfig::Message, kOmitEmpty),
                Key("background_color", &BannerConfig::BackgroundColor, kOmitEmpty))

struct AppearanceConfig {
  std::string ApplicationName;
  std::string LogoURL;
  std::string DocsURL;
  BannerConfig ServiceBanner;
  std::vector<BannerConfig> AnnouncementBanners;
  std::vector<LinkConfig> SupportLinks;
};
VORLASDK_RECORD(AppearanceConfig, Key("application_name", &AppearanceConfig::ApplicationName),
                Key("logo_url", &AppearanceConfig::LogoURL), Key("docs_url", &AppearanceConfig::DocsURL),
                Key("service_banner", &AppearanceConfig::ServiceBanner),
                Key("announcement_banners", &AppearanceConfig::AnnouncementBanners),
                Key("support_links", &AppearanceConfig::SupportLinks, kOmitEmpty))

struct UpdateAppearanceConfig {
  std::string ApplicationName;
  std::string LogoURL;
  BannerConfig ServiceBanner;
  std::vector<BannerConfig> AnnouncementBanners;
};
VORLASDK_RECORD(UpdateAppearanceConfig, Key("application_name", &UpdateAppearanceConfig::ApplicationName),
                Key("logo_url", &UpdateAppearanceConfig::LogoURL),
                Key("service_banner", &UpdateAppearanceConfig::ServiceBanner),
                Key("announcement_banners", &UpdateAppearanceConfig::AnnouncementBanners))

struct BuildInfoResponse {
  std::string ExternalURL;
  std::string Version;
  std::string DashboardURL;
  bool Telemetry = false;
  bool WorkspaceProxy = false;
  std::string AgentAPIVersion;
  std::string ProvisionerAPIVersion;
  std::string UpgradeMessage;
  std::string DeploymentID;

  // The canonical semantic version of Version ("v1.2.3" or "v1.2.3-rc.1",
  // no build metadata), "-devel+" read as "+devel-"; empty when it is none.
  std::string CanonicalVersion() const;
};
VORLASDK_RECORD(BuildInfoResponse, Key("external_url", &BuildInfoResponse::ExternalURL),
                Key("version", &BuildInfoResponse::Version), Key("dashboard_url", &BuildInfoResponse::DashboardURL),
                Key("telemetry", &BuildInfoResponse::Telemetry),
                Key("workspace_proxy", &BuildInfoResponse::WorkspaceProxy),
                Key("agent_api_version", &BuildInfoResponse::AgentAPIVersion),
                Key("provisioner_api_version", &BuildInfoResponse::ProvisionerAPIVersion),
                Key("upgrade_message", &BuildInfoResponse::UpgradeMessage),
                Key("deployment_id", &BuildInfoResponse::DeploymentID))

// The canonical form of a semantic version text (see CanonicalVersion).
std::string CanonicalSemver(std::string_view version);

using Experiment = std::string;

// The experiments a deployment has switched on.
struct Experiments : std::vector<Experiment> {
  using std::vector<Experiment>::vector;
  // True when an entry equals the name byte for byte.
  bool Enabled(std::string_view name) const;
};
void to_json(nlohmann::json& j, const Experiments& v);
void from_json(const nlohmann::json& j, Experiments& v);
void to_json(nlohmann::ordered_json& j, const Experiments& v);
void from_json(const nlohmann::ordered_json& j, Experiments& v);

struct AvailableExperiments {
  std::vector<Experiment> Safe;
};
VORLASDK_RECORD(AvailableExperiments, Key("safe", &AvailableExperiments::Safe))

struct AppHostResponse {
  std::string Host;
};
VORLASDK_RECORD(AppHostResponse, Key("host", &AppHostResponse::Host))

struct SSHConfigResponse {
  std::string HostnamePrefix;
  std::map<std::string, std::string> SSHConfigOptions;
};
VORLASDK_RECORD(SSHConfigResponse, Key("hostname_prefix", &SSHConfigResponse::HostnamePrefix),
                Key("ssh_config_options", &SSHConfigResponse::SSHConfigOptions))

// What DeploymentConfig gives: the configuration decoded so far and the
// error that stopped it, if any.
struct DeploymentConfigResult {
  vorlasdk::DeploymentConfig config;
  platform::Error error;
};

class DeploymentEndpoints {
 public:
  // GET /api/v2/deployment/config: "config" read into a new record and
  // "options" into its option set by name, in the order they come.
  DeploymentConfigResult DeploymentConfig(const platform::Context& ctx) const;
  platform::Result<vorlasdk::DeploymentStats> DeploymentStats(const platform::Context& ctx) const;
  platform::Result<AppearanceConfig> Appearance(const platform::Context& ctx) const;
  platform::Error UpdateAppearance(const platform::Context& ctx, const UpdateAppearanceConfig& req) const;
  // Also rejects a 200 answer that is not JSON.
  platform::Result<BuildInfoResponse> BuildInfo(const platform::Context& ctx) const;
  platform::Result<vorlasdk::Experiments> Experiments(const platform::Context& ctx) const;
  platform::Result<std::vector<Experiment>> SafeExperiments(const platform::Context& ctx) const;
  platform::Result<DAUsResponse> DeploymentDAUs(const platform::Context& ctx, int tz_hour_offset) const;
  platform::Result<DAUsResponse> DeploymentDAUsLocalTZ(const platform::Context& ctx) const;
  platform::Result<std::string> AppHost(const platform::Context& ctx) const;
  platform::Result<SSHConfigResponse> SSHConfiguration(const platform::Context& ctx) const;

 protected:
  ~DeploymentEndpoints() = default;
  virtual const ClientCore& self() const = 0;
};

}  // namespace vorlasdk
