// Whether a newer server release exists.
#pragma once

#include <string>

#include "platform/base/context.h"
#include "platform/base/result.h"
#include "vorlasdk/record.h"

namespace vorlasdk {

class ClientCore;

struct UpdateCheckResponse {
  bool Current = false;  // the server runs the newest release
  std::string Version;
  std::string URL;
};
VORLASDK_RECORD(UpdateCheckResponse, Key("current", &UpdateCheckResponse::Current),
                Key("version", &UpdateCheckResponse::Version), Key("url", &UpdateCheckResponse::URL))

class UpdateCheckEndpoints {
 public:
  // GET /api/v2/updatecheck, exactly 200.
  platform::Result<UpdateCheckResponse> UpdateCheck(const platform::Context& ctx) const;

 protected:
  ~UpdateCheckEndpoints() = default;
  // The core of the Client this family is a base of.
  virtual const ClientCore& self() const = 0;
};

}  // namespace vorlasdk
