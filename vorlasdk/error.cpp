#include "vorlasdk/error.h"

#include "platform/base/format.h"
#include "vorlasdk/mime.h"

namespace vorlasdk {

std::string ValidationError::Error() const { return platform::Sprintf("field: %s detail: %s", Field, Detail); }

std::string Error::Message() const {
  std::string out;
  if (!method.empty() && !url.empty()) out += platform::Sprintf("%v %v: ", method, url);
  out += platform::Sprintf("unexpected status code %d: %s", statusCode, Response::Message);
  if (!Helper.empty()) out += platform::Sprintf(": %s", Helper);
  if (!Response::Detail.empty()) out += platform::Sprintf("\n\tError: %s", Response::Detail);
  for (const auto& v : Validations) out += platform::Sprintf("\n\t%s: %s", v.Field, v.Detail);
  return out;
}

std::string Error::Friendly() const {
  std::string msg = Response::Message;
  if (!msg.empty() && msg.back() == '.') msg.pop_back();
  std::string out = platform::Sprintf("%s. %s", msg, Helper);
  for (const auto& v : Validations) out += platform::Sprintf("\n- %s: %s", v.Field, v.Detail);
  return out;
}

platform::Error ExpectJSONMime(const platform::http::Response& res) {
  std::string ct = res.header.Get("Content-Type");
  if (parseMimeType(ct) != "application/json") return platform::Errorf("unexpected non-JSON response %q", ct);
  return nullptr;
}

namespace {

std::string Cut(const std::string& body, size_t n) {
  if (body.size() <= n) return body;
  return body.substr(0, n) + "...";
}

}  // namespace

platform::Error ReadBodyAsError(platform::http::Response* res) {
  if (res == nullptr) return platform::New("no body returned");
  std::string method, url;
  if (!res->request.method.empty()) {
    method = res->request.method;
    // A credential that travels in the path stays masked here too.
    url = res->request.DisplayURL();
  }
  auto body = res->body ? platform::http::ReadAll(*res->body) : platform::Result<std::string>(std::string());
  if (res->body) res->body->Close();
  if (!body) return platform::Errorf("read body: %w", body.error());
  // A credential of the request that the server echoes stays masked.
  if (!res->request.secrets.empty()) *body = res->request.Redact(*body);
  int status = res->status_code;
  std::string helper = status == 401 ? "Try logging in using 'vorla login'." : "";
  if (platform::Error e = ExpectJSONMime(*res)) {
    Response r;
    r.Message = e.Message();
    r.Detail = body->empty() ? "no response body" : Cut(*body, 2048);
    return platform::MakeError<Error>(std::move(r), status, method, url, helper);
  }
  Response r;
  if (platform::Error e = DecodeJSON(*body, r)) {
    if (e == ErrEmptyJSON()) {
      Response empty;
      empty.Message = "empty response body";
      return platform::MakeError<Error>(std::move(empty), status, "", "", helper);
    }
    return platform::Errorf("decode body: %w", e);
  }
  if (r.Message.empty()) {
    r.Message = platform::Sprintf("unexpected status code %d, response has no message", status);
    r.Detail = Cut(*body, 1024);
  }
  return platform::MakeError<Error>(std::move(r), status, method, url, helper);
}

bool IsNotFound(const platform::Error& err) {
  const Error* e = platform::As<Error>(err);
  return e != nullptr && e->StatusCode() == 404;
}

}  // namespace vorlasdk
