// Authorization checks: which of a set of actions the caller may perform.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/base/context.h"
#include "platform/base/result.h"
#include "vorlasdk/record.h"
#include "vorlasdk/roles.h"

namespace vorlasdk {

class ClientCore;

struct AuthorizationObject {
  RBACResource ResourceType;
  std::string OwnerID;
  std::string OrganizationID;
  std::string ResourceID;
  bool AnyOrg = false;
};
VORLASDK_RECORD(AuthorizationObject, Key("resource_type", &AuthorizationObject::ResourceType),
                Key("owner_id", &AuthorizationObject::OwnerID, kOmitEmpty),
                Key("organization_id", &AuthorizationObject::OrganizationID, kOmitEmpty),
                Key("resource_id", &AuthorizationObject::ResourceID, kOmitEmpty),
                Key("any_org", &AuthorizationObject::AnyOrg, kOmitEmpty))

struct AuthorizationCheck {
  AuthorizationObject Object;
  RBACAction Action;
};
VORLASDK_RECORD(AuthorizationCheck, Key("object", &AuthorizationCheck::Object),
                Key("action", &AuthorizationCheck::Action))

struct AuthorizationRequest {
  // Caller-chosen check names; null when absent.
  std::optional<std::map<std::string, AuthorizationCheck>> Checks;
};
VORLASDK_RECORD(AuthorizationRequest, Key("checks", &AuthorizationRequest::Checks))

// The same check names, each with whether it is allowed.
using AuthorizationResponse = std::map<std::string, bool>;

class AuthorizationEndpoints {
 public:
  // POST /api/v2/authcheck, exactly 200.
  platform::Result<AuthorizationResponse> AuthCheck(const platform::Context& ctx,
                                                    const AuthorizationRequest& req) const;

 protected:
  ~AuthorizationEndpoints() = default;
  // The core of the Client this family is a base of.
  virtual const ClientCore& self() const = 0;
};

}  // namespace vorlasdk
