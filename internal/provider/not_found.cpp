/*
 * Classifies API errors as "gone" through the SDK, and compares the ID of a read answer with the
 * requested one, reporting a mismatch as a diagnostic.
 */
#include "internal/provider/not_found.h"

#include "platform/base/format.h"
#include "vorlasdk/error.h"

namespace provider {

bool isNotFound(const platform::Error& err) { return vorlasdk::IsNotFound(err); }

bool checkAnswerID(const std::string& what, const platform::UUID& want, const platform::UUID& got,
                   platform::tfframework::Diagnostics* diags) {
  if (want == got) return true;
  // An all-zero ID would tell the user nothing, so that case is worded as an answer naming no
  // object.
  const std::string answer = got.IsNil() ? platform::Sprintf("the server's answer names no %s", what)
                                         : platform::Sprintf("the server answered with %s %s", what, got.String());
  diags->AddError("Client Error", platform::Sprintf("Unable to read %s %s: %s. The state is kept as it was.", what,
                                                    want.String(), answer));
  return false;
}

}  // namespace provider
