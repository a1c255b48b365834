// Masking of credentials in what the client logs: JSON body fields that hold
// secrets, recognised by their key names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorlasdk {

// What stands in a log line or dump in place of a credential.
inline constexpr std::string_view kMaskedValue = "<redacted>";

// True for JSON keys whose values are credentials: passwords, session and
// other tokens, API and provisioner keys, proxy tokens, OAuth2 client
// secrets, one-time passcodes and device codes ("password",
// "old_password", "session_token", "key", "api_key", "proxy_token",
// "client_secret", "client_secret_full", "one_time_passcode",
// "device_code", and any key ending in "_token", "_secret", "_password",
// "_passcode" or "_key" except "public_key").
bool IsCredentialKey(std::string_view key);

// `body` with the string value of every credential key replaced by
// kMaskedValue, wherever it sits in the JSON text (also in text that is cut
// short or not JSON at all); everything else is left byte for byte.
std::string MaskCredentialFields(std::string_view body);

// The string values of every credential key of the JSON object `body`, at
// any depth, as decoded texts (the secrets a server may echo in an error
// message); none when the body is no JSON object.
std::vector<std::string> CredentialValues(std::string_view body);

}  // namespace vorlasdk
