// Fuzzes the decoding of API answers: the records of every family read from
// arbitrary bytes (whole and streamed), the rejected-answer reader with its
// masking, and the credential scanners of the logs.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/utf8.h"
#include "vorlasdk/client.h"
#include "vorlasdk/error.h"
#include "vorlasdk/mask.h"

namespace {

template <class T>
void Decode(std::string_view data) {
  T out{};
  if (!vorlasdk::DecodeJSON(data, out)) {
    // What decodes also encodes.
    (void)vorlasdk::EncodeJSON(out);
  }
  platform::http::BytesReader r{std::string(data)};
  T streamed{};
  vorlasdk::DecodeJSONFrom(r, 1 << 16, streamed).IgnoreError();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::string_view data(reinterpret_cast<const char*>(bytes), size);
  Decode<vorlasdk::User>(data);
  Decode<std::vector<vorlasdk::Organization>>(data);
  Decode<vorlasdk::Group>(data);
  Decode<vorlasdk::AuditLogResponse>(data);
  Decode<std::vector<vorlasdk::ProvisionerKeyDaemons>>(data);
  Decode<vorlasdk::WorkspaceProxy>(data);
  Decode<vorlasdk::UserRoles>(data);
  Decode<std::map<std::string, std::vector<std::string>>>(data);
  vorlasdk::CreateUserRequestWithOrgs req;
  vorlasdk::UnmarshalCreateUserRequestWithOrgs(data, req).IgnoreError();

  // A rejected answer with this body, as JSON and as a page, with a short
  // credential to mask.
  for (const char* type : {"application/json", "text/html"}) {
    platform::http::Response res;
    res.status_code = 400;
    res.header.Set("Content-Type", type);
    res.request.method = "GET";
    res.request.url = *platform::http::URL::Parse("http://vorla.example/api/v2/x");
    res.request.secrets = {"e"};
    res.body = std::make_shared<platform::http::BytesReader>(std::string(data));
    platform::Error e = vorlasdk::ReadBodyAsError(&res);
    if (!e || !platform::ValidUTF8(e.Message())) __builtin_trap();
  }
  (void)vorlasdk::MaskCredentialFields(data);
  (void)vorlasdk::CredentialValues(data);
  return 0;
}
