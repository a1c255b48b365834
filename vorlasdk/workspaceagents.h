// Workspace agents: the agent records that builds carry inside each
// resource, the checks on agent states, and the agent endpoints of Client
// (one agent, its listening ports, its startup log once or followed over a
// WebSocket, and the signed token of a reconnecting terminal).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/chan.h"
#include "platform/base/context.h"
#include "platform/base/result.h"
#include "platform/base/time.h"
#include "platform/base/uuid.h"
#include "vorlasdk/enums.h"
#include "vorlasdk/joblogs.h"
#include "vorlasdk/record.h"

namespace vorlasdk {

// A declaration is enough here, since the class below only returns a reference to it.
class ClientCore;

// Texts the server names; passed through as received.
using WorkspaceAgentStatus = std::string;
using DisplayApp = std::string;
using WorkspaceAgentStartupScriptBehavior = std::string;

using WorkspaceAgentLifecycle = std::string;
// These six texts are what the two checks below test. A lifecycle outside them gives false in
// both, so "not starting" must not be read as "shutting down", nor the other way round.
inline constexpr std::string_view kWorkspaceAgentLifecycleCreated = "created";
inline constexpr std::string_view kWorkspaceAgentLifecycleStarting = "starting";
inline constexpr std::string_view kWorkspaceAgentLifecycleShuttingDown = "shutting_down";
inline constexpr std::string_view kWorkspaceAgentLifecycleShutdownTimeout = "shutdown_timeout";
inline constexpr std::string_view kWorkspaceAgentLifecycleShutdownError = "shutdown_error";
inline constexpr std::string_view kWorkspaceAgentLifecycleOff = "off";

// True for "created" and "starting".
bool LifecycleStarting(std::string_view lifecycle);
// True for "shutting_down", "shutdown_timeout", "shutdown_error" and "off".
bool LifecycleShuttingDown(std::string_view lifecycle);

using AgentSubsystem = std::string;
// AgentSubsystem is a plain string and can hold other texts than these; AgentSubsystemValid tells
// them apart. A new constant has to be added to that check as well.
inline constexpr std::string_view kAgentSubsystemQuarnix = "quarnix";
inline constexpr std::string_view kAgentSubsystemMoltrave = "moltrave";
inline constexpr std::string_view kAgentSubsystemSpindrel = "spindrel";
// True for the three known subsystems, compared exactly.
bool AgentSubsystemValid(std::string_view subsystem);

// Held by value in WorkspaceApp, so an app has one even when nothing was filled in: an empty URL
// and two zeros.
struct Healthcheck {
  std::string URL;
  int32_t Interval = 0;
  int32_t Threshold = 0;
  friend bool operator==(const Healthcheck&, const Healthcheck&) = default;
};
// Ties each field to its JSON key, as the other VORLASDK_RECORD lists here do for their structs. A
// field added to a struct needs a Key in its list too: the defaulted operator== picks up new
// fields by itself, the list does not.
VORLASDK_RECORD(Healthcheck, Key("url", &Healthcheck::URL), Key("interval", &Healthcheck::Interval),
                Key("threshold", &Healthcheck::Threshold))

struct WorkspaceApp {
  platform::UUID ID;
  std::string URL;
  bool External = false;
  std::string Slug;
  std::string DisplayName;
  std::string Command;
  std::string Icon;
  bool Subdomain = false;
  std::string SubdomainName;
  WorkspaceAppSharingLevel SharingLevel;
  // The type is qualified because the member has the same name; without the qualifier, Healthcheck
  // would change its meaning inside the class.
  vorlasdk::Healthcheck Healthcheck;
  WorkspaceAppHealth Health;
  bool Hidden = false;
  WorkspaceAppOpenIn OpenIn;
  friend bool operator==(const WorkspaceApp&, const WorkspaceApp&) = default;
};
// The keys marked kOmitEmpty are left out when their field is empty, so for command, icon and
// subdomain_name a missing key and an empty text mean the same. The other keys are written even
// for empty or false values.
VORLASDK_RECORD(WorkspaceApp, Key("id", &WorkspaceApp::ID), Key("url", &WorkspaceApp::URL),
                Key("external", &WorkspaceApp::External), Key("slug", &WorkspaceApp::Slug),
                Key("display_name", &WorkspaceApp::DisplayName), Key("command", &WorkspaceApp::Command, kOmitEmpty),
                Key("icon", &WorkspaceApp::Icon, kOmitEmpty), Key("subdomain", &WorkspaceApp::Subdomain),
                Key("subdomain_name", &WorkspaceApp::SubdomainName, kOmitEmpty),
                Key("sharing_level", &WorkspaceApp::SharingLevel), Key("healthcheck", &WorkspaceApp::Healthcheck),
                Key("health", &WorkspaceApp::Health), Key("hidden", &WorkspaceApp::Hidden),
                Key("open_in", &WorkspaceApp::OpenIn))

struct DERPRegion {
  bool Preferred = false;
  // Milliseconds with a fraction, under the shorter key "latency_ms".
  double LatencyMilliseconds = 0;
  friend bool operator==(const DERPRegion&, const DERPRegion&) = default;
};
VORLASDK_RECORD(DERPRegion, Key("preferred", &DERPRegion::Preferred),
                Key("latency_ms", &DERPRegion::LatencyMilliseconds))

struct WorkspaceAgentHealth {
  bool Healthy = false;
  // Left out of the JSON when empty, so Healthy is the field to test; an empty Reason doesn't
  // prove good health.
  std::string Reason;
  friend bool operator==(const WorkspaceAgentHealth&, const WorkspaceAgentHealth&) = default;
};
VORLASDK_RECORD(WorkspaceAgentHealth, Key("healthy", &WorkspaceAgentHealth::Healthy),
                Key("reason", &WorkspaceAgentHealth::Reason, kOmitEmpty))

struct WorkspaceAgentLogSource {
  platform::UUID WorkspaceAgentID;
  platform::UUID ID;
  platform::Time CreatedAt;
  std::string DisplayName;
  // Written even when empty, unlike the icon of WorkspaceApp, whose key is marked kOmitEmpty.
  std::string Icon;
  friend bool operator==(const WorkspaceAgentLogSource&, const WorkspaceAgentLogSource&) = default;
};
VORLASDK_RECORD(WorkspaceAgentLogSource, Key("workspace_agent_id", &WorkspaceAgentLogSource::WorkspaceAgentID),
                Key("id", &WorkspaceAgentLogSource::ID), Key("created_at", &WorkspaceAgentLogSource::CreatedAt),
                Key("display_name", &WorkspaceAgentLogSource::DisplayName), Key("icon", &WorkspaceAgentLogSource::Icon))

struct WorkspaceAgentScript {
  platform::UUID ID;
  platform::UUID LogSourceID;
  std::string LogPath;
  std::string Script;
  // Cron, RunOnStart and RunOnStop are separate fields, and the type doesn't stop a script from
  // setting several of them at once.
  std::string Cron;
  bool RunOnStart = false;
  bool RunOnStop = false;
  bool StartBlocksLogin = false;
  // 30 seconds is 30000000000 here, which needs the 64 bits: an int32_t would overflow after about
  // 2.1 seconds. ConnectionTimeoutSeconds in WorkspaceAgent counts whole seconds instead, so the
  // two can't be mixed without converting.
  int64_t Timeout = 0;  // nanoseconds
  std::string DisplayName;
  friend bool operator==(const WorkspaceAgentScript&, const WorkspaceAgentScript&) = default;
};
VORLASDK_RECORD(WorkspaceAgentScript, Key("id", &WorkspaceAgentScript::ID),
                Key("log_source_id", &WorkspaceAgentScript::LogSourceID),
                Key("log_path", &WorkspaceAgentScript::LogPath), Key("script", &WorkspaceAgentScript::Script),
                Key("cron", &WorkspaceAgentScript::Cron), Key("run_on_start", &WorkspaceAgentScript::RunOnStart),
                Key("run_on_stop", &WorkspaceAgentScript::RunOnStop),
                Key("start_blocks_login", &WorkspaceAgentScript::StartBlocksLogin),
                Key("timeout", &WorkspaceAgentScript::Timeout), Key("display_name", &WorkspaceAgentScript::DisplayName))

struct WorkspaceAgent {
  platform::UUID ID;
  platform::Time CreatedAt;
  platform::Time UpdatedAt;
  // This time and the four after it are optional: check for a value before using one. An unset
  // time is left out of the JSON, whereas CreatedAt and UpdatedAt are written in any case.
  std::optional<platform::Time> FirstConnectedAt;
  std::optional<platform::Time> LastConnectedAt;
  std::optional<platform::Time> DisconnectedAt;
  std::optional<platform::Time> StartedAt;
  std::optional<platform::Time> ReadyAt;
  WorkspaceAgentStatus Status;
  // The text to pass to LifecycleStarting and LifecycleShuttingDown; Status is a separate text
  // that those checks don't cover.
  WorkspaceAgentLifecycle LifecycleState;
  std::string Name;
  platform::UUID ResourceID;
  std::string InstanceID;
  std::string Architecture;
  // A map sorted by name, so the order in which the variables arrive has no effect on comparing
  // two agents. The vectors below, such as Apps and Scripts, do compare in order.
  std::map<std::string, std::string> EnvironmentVariables;
  std::string OperatingSystem;
  int32_t LogsLength = 0;
  bool LogsOverflowed = false;
  std::string Directory;
  std::string ExpandedDirectory;
  std::string Version;
  std::string APIVersion;
  std::vector<WorkspaceApp> Apps;
  // Its JSON key is plain "latency", without the prefix of the field name.
  std::map<std::string, DERPRegion> DERPLatency;  // by region name
  int32_t ConnectionTimeoutSeconds = 0;
  std::string TroubleshootingURL;
  std::vector<AgentSubsystem> Subsystems;
  WorkspaceAgentHealth Health;
  std::vector<DisplayApp> DisplayApps;
  std::vector<WorkspaceAgentLogSource> LogSources;
  std::vector<WorkspaceAgentScript> Scripts;
  WorkspaceAgentStartupScriptBehavior StartupScriptBehavior;
  // Compares every field, the times included, so two reads of one agent differ as soon as
  // UpdatedAt has moved, even if nothing else has.
  friend bool operator==(const WorkspaceAgent&, const WorkspaceAgent&) = default;
};
// Some keys don't follow from the field name, so copy them from here rather than deriving them.
// Whether a key has kOmitEmpty is part of the format too: adding it makes the key vanish for empty
// values.
VORLASDK_RECORD(
    WorkspaceAgent, Key("id", &WorkspaceAgent::ID), Key("created_at", &WorkspaceAgent::CreatedAt),
    Key("updated_at", &WorkspaceAgent::UpdatedAt),
    Key("first_connected_at", &WorkspaceAgent::FirstConnectedAt, kOmitEmpty),
    Key("last_connected_at", &WorkspaceAgent::LastConnectedAt, kOmitEmpty),
    Key("disconnected_at", &WorkspaceAgent::DisconnectedAt, kOmitEmpty),
    Key("started_at", &WorkspaceAgent::StartedAt, kOmitEmpty), Key("ready_at", &WorkspaceAgent::ReadyAt, kOmitEmpty),
    Key("status", &WorkspaceAgent::Status), Key("lifecycle_state", &WorkspaceAgent::LifecycleState),
    Key("name", &WorkspaceAgent::Name), Key("resource_id", &WorkspaceAgent::ResourceID),
    Key("instance_id", &WorkspaceAgent::InstanceID, kOmitEmpty), Key("architecture", &WorkspaceAgent::Architecture),
    Key("environment_variables", &WorkspaceAgent::EnvironmentVariables),
    Key("operating_system", &WorkspaceAgent::OperatingSystem), Key("logs_length", &WorkspaceAgent::LogsLength),
    Key("logs_overflowed", &WorkspaceAgent::LogsOverflowed), Key("directory", &WorkspaceAgent::Directory, kOmitEmpty),
    Key("expanded_directory", &WorkspaceAgent::ExpandedDirectory, kOmitEmpty), Key("version", &WorkspaceAgent::Version),
    Key("api_version", &WorkspaceAgent::APIVersion), Key("apps", &WorkspaceAgent::Apps),
    Key("latency", &WorkspaceAgent::DERPLatency, kOmitEmpty),
    Key("connection_timeout_seconds", &WorkspaceAgent::ConnectionTimeoutSeconds),
    Key("troubleshooting_url", &WorkspaceAgent::TroubleshootingURL), Key("subsystems", &WorkspaceAgent::Subsystems),
    Key("health", &WorkspaceAgent::Health), Key("display_apps", &WorkspaceAgent::DisplayApps),
    Key("log_sources", &WorkspaceAgent::LogSources), Key("scripts", &WorkspaceAgent::Scripts),
    Key("startup_script_behavior", &WorkspaceAgent::StartupScriptBehavior))

// One line of an agent's startup log.
struct WorkspaceAgentLog {
  // Has the same 64-bit type as the after argument of WorkspaceAgentLogsAfter, so an ID can be
  // passed there without narrowing.
  int64_t ID = 0;
  platform::Time CreatedAt;
  std::string Output;
  LogLevel Level;
  platform::UUID SourceID;
  friend bool operator==(const WorkspaceAgentLog&, const WorkspaceAgentLog&) = default;
};
VORLASDK_RECORD(WorkspaceAgentLog, Key("id", &WorkspaceAgentLog::ID), Key("created_at", &WorkspaceAgentLog::CreatedAt),
                Key("output", &WorkspaceAgentLog::Output), Key("level", &WorkspaceAgentLog::Level),
                Key("source_id", &WorkspaceAgentLog::SourceID))

struct WorkspaceAgentListeningPort {
  std::string ProcessName;
  std::string Network;
  // 16 unsigned bits hold exactly the port range, 0 to 65535.
  uint16_t Port = 0;
  friend bool operator==(const WorkspaceAgentListeningPort&, const WorkspaceAgentListeningPort&) = default;
};
VORLASDK_RECORD(WorkspaceAgentListeningPort, Key("process_name", &WorkspaceAgentListeningPort::ProcessName),
                Key("network", &WorkspaceAgentListeningPort::Network), Key("port", &WorkspaceAgentListeningPort::Port))

struct WorkspaceAgentListeningPortsResponse {
  // The list sits in an object under "ports", whereas the log endpoint answers with a bare JSON
  // list that is decoded straight into a vector.
  std::vector<WorkspaceAgentListeningPort> Ports;
  friend bool operator==(const WorkspaceAgentListeningPortsResponse&,
                         const WorkspaceAgentListeningPortsResponse&) = default;
};
VORLASDK_RECORD(WorkspaceAgentListeningPortsResponse, Key("ports", &WorkspaceAgentListeningPortsResponse::Ports))

struct IssueReconnectingPTYSignedTokenRequest {
  std::string URL;         // required
  platform::UUID AgentID;  // required
};
// "agentID" is in mixed case, unlike the snake_case keys of the other records, and has to be kept
// so. Neither key is marked kOmitEmpty, so a field left unset is still sent with its default
// value.
VORLASDK_RECORD(IssueReconnectingPTYSignedTokenRequest, Key("url", &IssueReconnectingPTYSignedTokenRequest::URL),
                Key("agentID", &IssueReconnectingPTYSignedTokenRequest::AgentID))

struct IssueReconnectingPTYSignedTokenResponse {
  // This struct and the request above have no operator==, so compare their fields one by one.
  std::string SignedToken;
};
VORLASDK_RECORD(IssueReconnectingPTYSignedTokenResponse,
                Key("signed_token", &IssueReconnectingPTYSignedTokenResponse::SignedToken))

// An agent's startup log: lists of lines, one list per element, until the
// queue closes. A followed log is a WebSocket stream (one message, one
// list); a one-shot read is a queue that already holds its one list and is
// closed. The caller calls Close once it stops reading, either way; Close
// may be called more than once and from any thread.
struct WorkspaceAgentLogStream {
  // Read until the queue closes, not until a list is empty: a one-shot read of a log without lines
  // ("[]") still delivers one empty list before the end.
  platform::Channel<std::vector<WorkspaceAgentLog>> Logs;
  // For a followed log it holds the decoder that feeds Logs and closes it; for a one-shot read it
  // does nothing and reports no error.
  std::function<platform::Error()> closer;
  // A default-made stream has no closer, and calling an empty std::function would throw, hence the
  // test. The closer isn't cleared after use, so a second Close reaches the decoder again.
  platform::Error Close() const { return closer ? closer() : platform::Error(); }
};

// A base that adds the agent calls to a client class. It keeps no state of its own: all four
// methods get the connection settings through self(), which the derived class supplies.
class WorkspaceAgentsEndpoints {
 public:
  // The result type is qualified because the method has the same name as the struct, which it
  // hides inside this class.
  platform::Result<vorlasdk::WorkspaceAgent> WorkspaceAgent(const platform::Context& ctx,
                                                            const platform::UUID& id) const;
  platform::Result<WorkspaceAgentListeningPortsResponse> WorkspaceAgentListeningPorts(const platform::Context& ctx,
                                                                                      const platform::UUID& id) const;
  // ".../workspaceagents/<id>/logs" with "after=<after>" when after is not 0
  // and "follow" when following. Following dials a WebSocket with the
  // session cookie (the context bounds the dial only; a refused dial is the
  // API error of its answer); else one GET ("execute request: %w" when it
  // cannot be sent, "decode startup logs: %w" for a body that is no list of
  // lines).
  platform::Result<WorkspaceAgentLogStream> WorkspaceAgentLogsAfter(const platform::Context& ctx,
                                                                    const platform::UUID& id, int64_t after,
                                                                    bool follow) const;
  // Sends req as the body of a POST; an answer with a status other than 200 is not accepted as a
  // result.
  platform::Result<IssueReconnectingPTYSignedTokenResponse> IssueReconnectingPTYSignedToken(
      const platform::Context& ctx, const IssueReconnectingPTYSignedTokenRequest& req) const;

 protected:
  // Protected and not virtual: a client can't be deleted through a pointer to this base, so the
  // destructor needs no virtual call.
  ~WorkspaceAgentsEndpoints() = default;
  // Pure here, so the endpoint methods can't be used while this base is being constructed or
  // destroyed, when the derived override isn't in place. The reference has to stay valid for the
  // whole call that asked for it.
  virtual const ClientCore& self() const = 0;
};

}  // namespace vorlasdk
