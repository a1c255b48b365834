// Client: the handle on one Vorla server and its one request routine.
//
//   vorlasdk::Client client(*platform::http::URL::Parse("https://vorla.example.com"),
//                           std::make_shared<platform::http::Client>());
//   client.SetSessionToken(token);
//   client.SetLogger(logger);
//   auto me = client.User(ctx, "me");
//
// Endpoint operations are methods of Client; each family of them lives in a
// base class of its own (UsersEndpoints in users.h, ...) declared with the
// declarative style of endpoint.h. A new family adds its base here.
#pragma once

#include <memory>
#include <shared_mutex>
#include <source_location>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "marl/logger.h"
#include "platform/base/context.h"
#include "platform/base/result.h"
#include "platform/http/client.h"
#include "platform/http/url.h"
#include "vorlasdk/record.h"
#include "vorlasdk/request_option.h"
#include "vorlasdk/users.h"
#include "vorlasdk/roles.h"
#include "vorlasdk/organizations.h"
#include "vorlasdk/groups.h"
#include "vorlasdk/idpsync.h"
#include "vorlasdk/provisionerkeys.h"
#include "vorlasdk/workspaceproxies.h"
#include "vorlasdk/apikeys.h"
#include "vorlasdk/audit.h"
#include "vorlasdk/auth.h"
#include "vorlasdk/authorization.h"
#include "vorlasdk/externalauth.h"
#include "vorlasdk/gitsshkey.h"
#include "vorlasdk/insights.h"
#include "vorlasdk/jfrog.h"
#include "vorlasdk/notifications.h"
#include "vorlasdk/oauth2.h"
#include "vorlasdk/replicas.h"
#include "vorlasdk/updatecheck.h"
#include "vorlasdk/joblogs.h"
#include "vorlasdk/templateversions.h"
#include "vorlasdk/templates.h"
#include "vorlasdk/provisionerdaemons.h"

namespace vorlasdk {

// The default name of the header that carries the session token.
inline constexpr std::string_view kSessionTokenHeader = "Vorla-Session-Token";

// A request body: none, bytes sent as they are, a stream sent as it is read,
// or any other value, encoded as JSON (one value, one newline after it, <, >
// and & left as they are).
class Body {
 public:
  enum class Kind { kNone, kBytes, kStream, kJSON };

  Body() = default;
  Body(std::nullptr_t) {}  // NOLINT: `nullptr` reads as "no body"
  static Body Bytes(std::string data) {
    Body b;
    b.kind_ = Kind::kBytes;
    b.bytes_ = std::move(data);
    return b;
  }
  // Text is a byte string: sent as it is, not as a JSON string.
  Body(std::string data) : kind_(Kind::kBytes), bytes_(std::move(data)) {}  // NOLINT
  Body(const char* data) : kind_(Kind::kBytes), bytes_(data) {}               // NOLINT
  Body(std::shared_ptr<platform::http::Reader> r) : kind_(Kind::kStream), stream_(std::move(r)) {}  // NOLINT
  template <class R, class = std::enable_if_t<std::is_base_of_v<platform::http::Reader, R>>>
  Body(std::shared_ptr<R> r) : Body(std::shared_ptr<platform::http::Reader>(std::move(r))) {}  // NOLINT
  // Any record or other JSON-encodable value.
  template <class T,
            class = std::enable_if_t<!std::is_convertible_v<const T&, std::shared_ptr<platform::http::Reader>> &&
                                     !std::is_convertible_v<const T&, std::string_view> &&
                                     !std::is_same_v<std::decay_t<T>, Body>>>
  Body(const T& value) : kind_(Kind::kJSON) {  // NOLINT: implicit by design
    auto r = EncodeJSON(value);
    if (r) {
      bytes_ = std::move(*r) + "\n";
    } else {
      err_ = r.error();
    }
  }

  Kind kind() const { return kind_; }
  const std::string& bytes() const { return bytes_; }
  const std::shared_ptr<platform::http::Reader>& stream() const { return stream_; }
  const platform::Error& encode_error() const { return err_; }

 private:
  Kind kind_ = Kind::kNone;
  std::string bytes_;
  std::shared_ptr<platform::http::Reader> stream_;
  platform::Error err_;
};

class Client : public UsersEndpoints,
               public RolesEndpoints,
               public OrganizationsEndpoints,
               public GroupsEndpoints,
               public IDPSyncEndpoints,
               public ProvisionerKeysEndpoints,
               public WorkspaceProxiesEndpoints,
               public APIKeysEndpoints,
               public AuditEndpoints,
               public AuthEndpoints,
               public AuthorizationEndpoints,
               public ExternalAuthEndpoints,
               public GitSSHKeyEndpoints,
               public InsightsEndpoints,
               public JFrogEndpoints,
               public NotificationsEndpoints,
               public OAuth2Endpoints,
               public ReplicasEndpoints,
               public UpdateCheckEndpoints,
               public JobLogsEndpoints,
               public TemplateVersionsEndpoints,
               public TemplatesEndpoints,
               public ProvisionerDaemonsEndpoints {
 public:
  Client(platform::http::URL url, std::shared_ptr<platform::http::Client> http_client)
      : HTTPClient(std::move(http_client)), URL(std::move(url)) {}

  marl::Logger Logger() const;
  void SetLogger(marl::Logger logger);
  bool LogBodies() const;
  void SetLogBodies(bool on);
  std::string SessionToken() const;
  void SetSessionToken(std::string token);

  // Builds, authenticates, logs and sends one request and returns the answer
  // whatever its status; the caller closes its body. `path` is resolved
  // against URL as a reference (a leading "/" replaces the base path; a
  // query in it stays). The span of the call is named after `caller`: the
  // endpoint operation, which passes its own location on.
  platform::Result<platform::http::Response> Request(
      const platform::Context& ctx, std::string_view method, std::string_view path, Body body = {},
      std::vector<RequestOption> opts = {},
      std::source_location caller = std::source_location::current()) const;

  // Set once, before the client is used; read without the lock.
  std::shared_ptr<platform::http::Client> HTTPClient;
  platform::http::URL URL;
  std::string SessionTokenHeader;  // empty: kSessionTokenHeader
  std::shared_ptr<platform::http::Writer> PlainLogger;  // full dumps when set
  bool Trace = false;
  bool DisableDirectConnections = false;

 private:
  mutable std::shared_mutex mu;
  std::string sessionToken;
  marl::Logger logger;
  bool logBodies = false;
};

// `data` with `prefix` before every line: the data is split at each newline
// (an empty last piece kept when it ends with one) and each piece written as
// prefix, piece, newline.
std::string prefixLines(std::string_view prefix, std::string_view data);

}  // namespace vorlasdk
