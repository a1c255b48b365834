/*
 * Gives a request a replayable in-memory body and renders requests and answers as HTTP/1.1 text.
 * Both dump functions build one credential policy from the answer and the caller's extra names,
 * mask header values by it and append the body when asked. The finished text then goes through
 * RedactSecrets, so the request's secrets are masked in head and body alike.
 */
#include "platform/http/message.h"

#include "platform/base/strings.h"

namespace platform::http {

void Request::SetBody(std::string data) {
  // Taken before the move below empties `data`.
  content_length = static_cast<int64_t>(data.size());
  // get_body holds a share of this string, so each call can build a new reader from the first
  // byte, however far `body` has been read.
  auto copy = std::make_shared<const std::string>(std::move(data));
  body = std::make_shared<BytesReader>(*copy);
  get_body = [copy]() -> Result<std::shared_ptr<Reader>> {
    return std::shared_ptr<Reader>(std::make_shared<BytesReader>(*copy));
  };
}

namespace {

CredentialPolicy DumpPolicy(const Response& resp, const std::vector<std::string>& secret) {
  return resp.credentials ? resp.credentials->With(secret) : CredentialPolicy(secret);
}

void AppendField(std::string* out, const std::string& k, const std::string& v, const CredentialPolicy& policy) {
  *out += k;
  *out += ": ";
  *out += policy.IsCredential(k) && !v.empty() ? std::string(kMasked) : v;
  *out += "\r\n";
}

}  // namespace

std::string DumpRequest(const Response& resp, std::string_view body, bool with_body,
                        const std::vector<std::string>& secret) {
  CredentialPolicy policy = DumpPolicy(resp, secret);
  std::string out;
  if (!resp.sent_head.empty()) {
    std::string_view head = resp.sent_head;
    bool first = true;
    while (!head.empty()) {
      size_t nl = head.find('\n');
      // The slice keeps its newline, so an unmasked line is copied byte for byte. A last line
      // without one takes all that is left and ends the loop.
      std::string_view line = head.substr(0, nl == std::string_view::npos ? head.size() : nl + 1);
      head.remove_prefix(line.size());
      std::string_view bare = TrimSpace(line);
      size_t colon = bare.find(':');
      // The first line is the request line. Its target may hold a colon, as in "GET /a:b
      // HTTP/1.1", so it is not read as a field.
      if (!first && !bare.empty() && colon != std::string_view::npos &&
          policy.IsCredential(TrimSpace(bare.substr(0, colon))) && !TrimSpace(bare.substr(colon + 1)).empty()) {
        out += std::string(bare.substr(0, colon)) + ": " + std::string(kMasked) + "\r\n";
      } else {
        out += line;
      }
      first = false;
    }
  } else {
    const Request& r = resp.request;
    out += r.method + " " + r.url.RequestURI() + " HTTP/1.1\r\n";
    out += "Host: " + (r.host.empty() ? r.url.host : r.host) + "\r\n";
    for (const auto& [k, v] : r.header.fields()) AppendField(&out, k, v, policy);
    out += "\r\n";
  }
  if (with_body) out += body;
  return RedactSecrets(out, resp.request.secrets);
}

std::string DumpResponse(const Response& resp, std::string_view body, bool with_body,
                         const std::vector<std::string>& secret) {
  CredentialPolicy policy = DumpPolicy(resp, secret);
  std::string out = (resp.proto.empty() ? "HTTP/1.1" : resp.proto) + " " + resp.status + "\r\n";
  for (const auto& [k, v] : resp.header.fields()) AppendField(&out, k, v, policy);
  out += "\r\n";
  if (with_body) out += body;
  return RedactSecrets(out, resp.request.secrets);
}

}  // namespace platform::http
