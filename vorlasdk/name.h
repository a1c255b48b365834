// The server's rules for names, checked before a call so that a bad
// configuration is rejected early. Each check returns no error for an
// acceptable text, or an error whose text says what is wrong. Lengths are
// counted in bytes of the UTF-8 text (the messages say "characters").
#pragma once

#include <string_view>

#include "platform/base/errors.h"

namespace vorlasdk {

// Users, organizations, templates: 1 to 32 bytes, not "new" or "create",
// ASCII letters and digits in groups joined by single hyphens.
platform::Error NameValid(std::string_view name);

// Template versions: at most 64 bytes, groups of ASCII letters and digits
// joined by one "_", "." or "-" each.
platform::Error TemplateVersionNameValid(std::string_view name);

// Display names: empty, or at most 64 bytes with neither leading nor
// trailing white space and no line break.
platform::Error DisplayNameValid(std::string_view name);

// People's real names: at most 128 bytes, no leading or trailing Unicode
// white space.
platform::Error UserRealNameValid(std::string_view name);

// Groups: at most 255 bytes, not "new" or "create", same alphabet as
// NameValid.
platform::Error GroupNameValid(std::string_view name);

}  // namespace vorlasdk
