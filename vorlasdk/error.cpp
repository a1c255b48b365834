#include "vorlasdk/error.h"

#include "platform/base/format.h"
#include "platform/base/utf8.h"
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

// At most `n` bytes of `text`, cut on a character boundary, with "..." after
// a cut.
std::string Cut(const std::string& text, size_t n) {
  if (text.size() <= n) return text;
  return std::string(platform::CutUTF8(text, n)) + "...";
}

}  // namespace

platform::Error ReadBodyAsError(platform::http::Response* res) {
  if (res == nullptr) return platform::New("no body returned");
  const platform::http::Request& req = res->request;
  std::string method, url;
  if (!req.method.empty()) {
    method = req.method;
    // A credential that travels in the path stays masked here too.
    url = platform::ToValidUTF8(req.DisplayURL());
  }
  bool truncated = false;
  auto body = res->body ? ReadAtMost(*res->body, kMaxErrorBodyBytes, &truncated)
                        : platform::Result<std::string>(std::string());
  // Whatever the close reports, the answer has been read as far as it is used.
  if (res->body) res->body->Close().IgnoreError();
  if (!body) return platform::Errorf("read body: %w", body.error());
  // A text of the answer as a diagnostic may show it: any credential of the
  // request that the server echoes masked, invalid bytes replaced.
  auto shown = [&req](std::string_view text) { return platform::ToValidUTF8(req.Redact(text)); };
  int status = res->status_code;
  std::string helper = status == 401 ? "Try logging in using 'vorla login'." : "";
  if (platform::Error e = ExpectJSONMime(*res)) {
    Response r;
    r.Message = platform::ToValidUTF8(e.Message());
    r.Detail = body->empty() ? "no response body" : Cut(shown(*body), kMaxErrorTextBytes);
    return platform::MakeError<Error>(std::move(r), status, method, url, helper);
  }
  // Decoded first, masked after: a short credential must not break the JSON.
  Response r;
  if (platform::Error e = DecodeJSON(*body, r)) {
    if (e == ErrEmptyJSON()) {
      Response empty;
      empty.Message = "empty response body";
      return platform::MakeError<Error>(std::move(empty), status, "", "", helper);
    }
    if (truncated) {
      // Too large to read whole: the status and the start of the body are
      // what can be shown.
      Response big;
      big.Message = platform::Sprintf("response body exceeds %d bytes", kMaxErrorBodyBytes);
      big.Detail = Cut(shown(*body), kMaxErrorTextBytes);
      return platform::MakeError<Error>(std::move(big), status, method, url, helper);
    }
    return platform::Errorf("decode body: %w", e);
  }
  r.Message = Cut(shown(r.Message), kMaxErrorTextBytes);
  r.Detail = shown(r.Detail);
  for (auto& v : r.Validations) {
    v.Field = shown(v.Field);
    v.Detail = shown(v.Detail);
  }
  if (r.Message.empty()) {
    r.Message = platform::Sprintf("unexpected status code %d, response has no message", status);
    r.Detail = Cut(shown(*body), 1024);
  }
  return platform::MakeError<Error>(std::move(r), status, method, url, helper);
}

bool IsNotFound(const platform::Error& err) {
  const Error* e = platform::As<Error>(err);
  return e != nullptr && e->StatusCode() == 404;
}

}  // namespace vorlasdk
