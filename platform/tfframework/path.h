// Attribute paths as resources name them (the wire's own path type) and the
// notation in which Terraform users read them in diagnostics:
// `group_sync.mapping["x"][0]`, `roles[Value("owner")]`.
#pragma once

#include <string>

#include "platform/tfplugin/diagnostics.h"
#include "platform/tfplugin/value.h"

namespace platform::tfframework {

using Path = tfplugin::AttributePath;
using Diagnostics = tfplugin::Diagnostics;
using Diagnostic = tfplugin::Diagnostic;

// The path of a top-level attribute.
inline Path Root(std::string name) { return Path().Attr(std::move(name)); }

// The path in Terraform's notation. The empty path prints as "".
std::string PathString(const Path& p);

// "[a,b]": a list of paths as the combination validators print them.
std::string PathsString(const std::vector<Path>& paths);

// The type of the part of a `root`-typed value that `p` names; dynamic when
// the path does not fit the type.
tfplugin::Type TypeAtPath(const tfplugin::Type& root, const Path& p);

}  // namespace platform::tfframework
