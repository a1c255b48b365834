// The API error: what a rejected answer of the server becomes.
//
//   auto r = client.User(ctx, "someone");
//   if (const vorlasdk::Error* apiErr = platform::As<vorlasdk::Error>(r.error());
//       apiErr && apiErr->StatusCode() == 404) { ... gone ... }
#pragma once

#include <string>
#include <vector>

#include "platform/base/errors.h"
#include "platform/http/client.h"
#include "vorlasdk/record.h"

namespace vorlasdk {

// One field error of a rejected request.
struct ValidationError {
  std::string Field;
  std::string Detail;

  // "field: %s detail: %s"
  std::string Error() const;
  friend bool operator==(const ValidationError&, const ValidationError&) = default;
};
VORLASDK_RECORD(ValidationError, Key("field", &ValidationError::Field), Key("detail", &ValidationError::Detail))

// The server's error body.
struct Response {
  std::string Message;
  std::string Detail;
  std::vector<ValidationError> Validations;
};
VORLASDK_RECORD(Response, Key("message", &Response::Message), Key("detail", &Response::Detail, kOmitEmpty),
                Key("validations", &Response::Validations, kOmitEmpty))

class Error : public platform::ErrorValue, public Response {
 public:
  Error(Response r, int status, std::string method, std::string url, std::string helper)
      : Response(std::move(r)),
        Helper(std::move(helper)),
        statusCode(status),
        method(std::move(method)),
        url(std::move(url)) {}

  // The server's message (Response::Message; the name Message is the
  // error text here).
  const std::string& APIMessage() const { return Response::Message; }
  // The server's detail (Response::Detail; ErrorValue has a Detail too).
  const std::string& APIDetail() const { return Response::Detail; }
  int StatusCode() const { return statusCode; }
  const std::string& Method() const { return method; }
  const std::string& URL() const { return url; }

  // The error's text: "<method> <url>: " when both are known, then
  // "unexpected status code <n>: <message>", ": <helper>" when there is a
  // hint, "\n\tError: <detail>" when there is a detail, and one
  // "\n\t<field>: <detail>" per validation.
  std::string Message() const override;
  std::string TypeName() const override { return "*vorlasdk.Error"; }
  // For people: the message without one trailing ".", ". ", the hint, and a
  // "\n- <field>: <detail>" line per validation.
  std::string Friendly() const;

  std::string Helper;

 private:
  int statusCode;
  std::string method;
  std::string url;
};

// How much of a rejected answer is read, and how long its message (and a
// body that is not JSON, as the detail) may be before it is cut.
inline constexpr size_t kMaxErrorBodyBytes = size_t{1} << 20;
inline constexpr size_t kMaxErrorTextBytes = 2048;

// Turns a rejected answer into an error (an Error in most cases; a plain
// error when there is no answer, or its body cannot be read or decoded).
// Reads the body (at most kMaxErrorBodyBytes of it) and closes it. The
// server's texts are decoded first, then any credential of the request in
// them is masked and invalid UTF-8 replaced; the message and a non-JSON
// detail are cut on a character boundary.
platform::Error ReadBodyAsError(platform::http::Response* res);

// No error when the answer's media type is "application/json"; else
// "unexpected non-JSON response %q" with the raw "Content-Type" value.
platform::Error ExpectJSONMime(const platform::http::Response& res);

// True when `err` is, or wraps, an Error with status 404.
bool IsNotFound(const platform::Error& err);

}  // namespace vorlasdk
