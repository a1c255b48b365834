// The build's version text, from the source revision and the release tag
// fixed when the build was configured.
//
//   buildinfo::Version()   // "v0.0.0-devel+1a2b3c4" or "v1.2.3+1a2b3c4"
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace buildinfo {

// One key/value of the build record ("vcs.revision" and the like).
struct BuildSetting {
  std::string key;
  std::string value;
};

// The build record: read once per process, then shared. Holds
// "vcs.revision" when the build was configured in a repository with a commit.
const std::vector<BuildSetting>& BuildSettings();

// The version text, computed once per process (concurrent first callers
// wait for the one computation) and then cached.
const std::string& Version();

// True when Version() is a development version (contains "-devel").
bool IsDev();

// The version text rule, apart from where its inputs come from: with a tag,
// "v" + tag, followed by "+" and the first 7 characters of the revision
// unless the tag is a semantic version that has a build part already;
// without one, "v0.0.0-devel" plus that revision suffix. No revision: no
// suffix. A revision shorter than 7 characters is used whole.
std::string VersionText(std::string_view tag, std::optional<std::string_view> revision);

// The value of the first setting whose key is exactly `key`.
std::optional<std::string_view> FindSetting(const std::vector<BuildSetting>& settings, std::string_view key);

// True when `v` is a semantic version 2.0.0 text with a leading "v"
// ("v1.2.3", "v1.2.3-rc.1+build.5").
bool IsValidSemver(std::string_view v);
// The build part of a valid semantic version ("+build.5"), or empty.
std::string_view SemverBuild(std::string_view v);

}  // namespace buildinfo
