/*
 * Builds the version text from the revision and release tag fixed at configure time. BuildSettings
 * turns the revision into a record, Version looks it up there and hands it with the tag to
 * VersionText, and IsDev searches the finished text. VersionText relies on the semver checks to
 * tell whether the tag already carries a build part. The record and the text are statics made on
 * first use, so references to them stay good until the process winds down.
 */
#include "buildinfo/buildinfo.h"

#include "buildinfo/build_constants.h"

namespace buildinfo {
namespace {

constexpr std::string_view kNoTagVersion = "v0.0.0";
constexpr std::string_view kDevelSuffix = "devel";
constexpr size_t kRevisionLength = 7;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsIdentChar(char c) { return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }

// A decimal number without leading zeros (except "0" itself).
bool IsNumber(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!IsDigit(c)) return false;
  }
  return s.size() == 1 || s[0] != '0';
}

// Dot-separated non-empty identifiers; in a pre-release, numeric ones may
// not have leading zeros.
bool IsIdentifiers(std::string_view s, bool prerelease) {
  if (s.empty()) return false;
  size_t start = 0;
  while (true) {
    size_t dot = s.find('.', start);
    // The last identifier has no dot after it, so npos is passed as the length and substr takes
    // the rest.
    std::string_view id = s.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (id.empty()) return false;
    bool numeric = true;
    for (char c : id) {
      if (!IsIdentChar(c)) return false;
      numeric = numeric && IsDigit(c);
    }
    if (prerelease && numeric && !IsNumber(id)) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

// The view points into the matching element, so `settings` must outlive the result and stay
// unmodified.
std::optional<std::string_view> FindSetting(const std::vector<BuildSetting>& settings, std::string_view key) {
  for (const auto& s : settings) {
    if (s.key == key) return std::string_view(s.value);
  }
  return std::nullopt;
}

bool IsValidSemver(std::string_view v) {
  if (v.empty() || v[0] != 'v') return false;
  v.remove_prefix(1);
  std::string_view build, pre;
  // The build part comes off first because it may itself hold a '-': in "v1.2.3+b.2-x" a search
  // for the dash first would take "x" for a pre-release.
  if (size_t plus = v.find('+'); plus != std::string_view::npos) {
    build = v.substr(plus + 1);
    if (!IsIdentifiers(build, false)) return false;
    v = v.substr(0, plus);
  }
  if (size_t dash = v.find('-'); dash != std::string_view::npos) {
    pre = v.substr(dash + 1);
    if (!IsIdentifiers(pre, true)) return false;
    v = v.substr(0, dash);
  }
  for (int part = 0; part < 3; ++part) {
    size_t dot = v.find('.');
    if ((part < 2) == (dot == std::string_view::npos)) return false;
    if (!IsNumber(v.substr(0, dot))) return false;
    v = part < 2 ? v.substr(dot + 1) : std::string_view();
  }
  return true;
}

std::string_view SemverBuild(std::string_view v) {
  if (!IsValidSemver(v)) return {};
  size_t plus = v.find('+');
  return plus == std::string_view::npos ? std::string_view() : v.substr(plus);
}

std::string VersionText(std::string_view tag, std::optional<std::string_view> revision) {
  std::string suffix;
  if (revision) suffix = "+" + std::string(revision->substr(0, kRevisionLength));
  if (tag.empty()) {
    return std::string(kNoTagVersion) + "-" + std::string(kDevelSuffix) + suffix;
  }
  std::string version = "v" + std::string(tag);
  if (SemverBuild(version).empty()) version += suffix;
  return version;
}

const std::vector<BuildSetting>& BuildSettings() {
  static const std::vector<BuildSetting> settings = [] {
    std::vector<BuildSetting> s;
    std::string_view rev = VORLA_BUILD_REVISION;
    // An empty revision adds no entry, so the lookup in Version finds nothing and the text gets no
    // "+" suffix.
    if (!rev.empty()) s.push_back({"vcs.revision", std::string(rev)});
    return s;
  }();
  return settings;
}

const std::string& Version() {
  // A function-local static is initialised once; concurrent first callers
  // wait for it.
  static const std::string version = VersionText(VORLA_BUILD_RELEASE_TAG, FindSetting(BuildSettings(), "vcs.revision"));
  return version;
}

bool IsDev() { return Version().find("-devel") != std::string::npos; }

}  // namespace buildinfo
