// Request options: steps that edit an outgoing request before it is sent
// (its query, its headers), applied in the order given, after the request
// routine's own headers.
#pragma once

#include <functional>
#include <string>

#include "platform/base/errors.h"
#include "platform/http/client.h"
#include "platform/http/url.h"

namespace vorlasdk {

using RequestOption = std::function<void(platform::http::Request&)>;

// Adds key=value to the query, only when the value is not empty (an empty
// value leaves the request untouched). An earlier value of the key stays.
RequestOption WithQueryParam(std::string key, std::string value);

// The query rewrite every query option shares: parse the request URL's
// query, let `edit` change it, and store it back form-encoded with the keys
// sorted. So the first option that rewrites a query normalises it.
RequestOption QueryOption(std::function<void(platform::http::Values&)> edit);

// Marks a text as a credential of this request: it is masked in the logged
// URL, in dumps and in error texts (the provisioner key that travels in a
// path, say).
RequestOption WithSecret(std::string secret);

// Sets a header (replacing earlier values).
RequestOption WithHeader(std::string name, std::string value);

// A closer made from a function: Close calls it and returns its result.
class closeFunc {
 public:
  explicit closeFunc(std::function<platform::Error()> fn) : fn_(std::move(fn)) {}
  platform::Error Close() const { return fn_ ? fn_() : platform::Error(); }

 private:
  std::function<platform::Error()> fn_;
};

}  // namespace vorlasdk
