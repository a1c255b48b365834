/*
 * Recognises "not found" answers, works out which members to add and remove, hashes a directory
 * tree, supplies object types and schema parts, and turns unknown values into null. The hash first
 * lets Walk collect the files in a fixed order, then reads them one by one into a single SHA-256
 * digest; a walk or read error ends it without a result. The types, validator and attributes are
 * function-local statics, built on first use and returned by const reference, so all callers share
 * one instance. Nothing else is kept between calls.
 */
#include "internal/provider/util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>

#include <openssl/evp.h>

#include "platform/base/format.h"
#include "platform/tfframework/stringvalidator.h"
#include "vorlasdk/error.h"

namespace provider {

namespace fw = platform::tfframework;
using platform::tfplugin::Type;
using platform::tfplugin::Value;

// True only for an API error with status 404. Success, other statuses and errors of another type,
// such as a failed connection, give false, so a caller does not take an unreachable server for a
// deleted object.
bool isNotFound(const platform::Error& err) {
  if (!err) return false;
  const vorlasdk::Error* api = platform::As<vorlasdk::Error>(err);
  return api != nullptr && api->StatusCode() == 404;
}

// With current {A, B} and planned {B, C} the result is add [C] and remove [A]. The sets serve only
// for lookup; both lists keep the order of their input.
MemberDiff memberDiff(const std::vector<platform::UUID>& current, const std::vector<UUID>& planned) {
  std::set<platform::UUID> cur(current.begin(), current.end());
  std::set<platform::UUID> plan;
  for (const UUID& p : planned) plan.insert(p.ValueUUID());
  MemberDiff d;
  for (const UUID& p : planned) {
    if (cur.count(p.ValueUUID())) continue;
    // The list is created with its first entry, so a side without changes stays unset and is never
    // an empty list.
    if (!d.add) d.add.emplace();
    d.add->push_back(p.ValueString());
  }
  for (const platform::UUID& c : current) {
    if (plan.count(c)) continue;
    if (!d.remove) d.remove.emplace();
    d.remove->push_back(c.String());
  }
  return d;
}

// Compares with plain ==, so letter case counts: "Owner" and "owner" are two different entries.
std::pair<std::vector<std::string>, std::vector<std::string>> SymmetricDifference(
    const std::vector<std::string>& a, const std::vector<std::string>& b) {
  return SymmetricDifferenceFunc<std::string>(
      a, b, [](const std::string& x, const std::string& y) { return x == y; });
}

namespace {

// "<op> <path>: <reason>", the reason in lower case as system errors are
// usually printed.
platform::Error SysError(const char* op, const std::string& path, int err) {
  // The error number comes in as an argument because errno may be overwritten by a later call.
  // ENOENT for "a.txt" gives "open a.txt: no such file or directory".
  std::string reason = std::strerror(err);
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return platform::New(platform::Sprintf("%s %s: %s", op, path, reason));
}

platform::Result<std::string> ReadFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return SysError("open", path, errno);
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof(buf));
    if (n < 0) {
      // A signal interrupted the read before it delivered data, so the same read is tried again.
      if (errno == EINTR) continue;
      // Saved first, since close may set errno itself.
      int e = errno;
      ::close(fd);
      return SysError("read", path, e);
    }
    // Zero is the end of the file; an empty file thus gives an empty string and no error.
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

// Depth-first, names in byte-wise order, links not followed.
platform::Error Walk(const std::string& path, const std::string& rel,
                     std::vector<std::pair<std::string, std::string>>* files) {
  struct stat st;
  // lstat describes a link itself, so a link to a directory is not entered and a cycle of links
  // cannot make the recursion endless.
  if (::lstat(path.c_str(), &st) != 0) return SysError("lstat", path, errno);
  if (!S_ISDIR(st.st_mode)) {
    files->emplace_back(path, rel);
    return platform::Error();
  }
  std::error_code ec;
  std::vector<std::string> names;
  // The error_code forms do not throw. A failure ends the loop and is told from a normal end by
  // the check of ec after it.
  for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  if (ec) return SysError("open", path, ec.value());
  // The system lists names in no fixed order, which would change the hash. Sorting is per
  // directory: with a directory "a" holding "x" and a file "a.b", a/x comes before a.b, while
  // sorting whole paths would swap them and change existing hashes.
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    // rel is empty only at the root, where no slash is put in front.
    RETURN_IF_ERROR(Walk(path + "/" + n, rel.empty() ? n : rel + "/" + n, files));
  }
  return platform::Error();
}

struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

}  // namespace

// Only relative paths and contents count, so moving the tree or changing times and modes keeps the
// hash. Empty directories leave no trace.
platform::Result<std::string> computeDirectoryHash(const std::string& dir) {
  std::vector<std::pair<std::string, std::string>> files;  // (path, relative path)
  RETURN_IF_ERROR(Walk(dir, "", &files));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
  if (!md || EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr) != 1) {
    return platform::New("sha256: cannot initialise the digest");
  }
  for (const auto& [path, rel] : files) {
    ASSIGN_OR_RETURN(std::string data, ReadFile(path));
    // The relative path, a NUL (no path holds one), the length in eight
    // big-endian bytes, then the contents: no two trees share a stream.
    std::array<unsigned char, 8> len;
    uint64_t n = data.size();
    // Fills from the last byte backwards: 258 gives len[7] = 2, len[6] = 1 and zeros before them.
    for (int i = 7; i >= 0; --i, n >>= 8) len[i] = static_cast<unsigned char>(n & 0xff);
    EVP_DigestUpdate(md.get(), rel.data(), rel.size());
    // The length is given as 1 because the NUL would count as nothing in a C string.
    EVP_DigestUpdate(md.get(), "\0", 1);
    EVP_DigestUpdate(md.get(), len.data(), len.size());
    EVP_DigestUpdate(md.get(), data.data(), data.size());
  }
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int out_len = 0;
  EVP_DigestFinal_ex(md.get(), out, &out_len);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < out_len; ++i) {
    // High half first, so the byte 0xaf becomes "af" and the 32 bytes of SHA-256 become 64 digits.
    hex += kHex[out[i] >> 4];
    hex += kHex[out[i] & 0xf];
  }
  return hex;
}

const AttributeTypes& groupSyncObjectTypes() {
  static const AttributeTypes t = {
      {"field", Type::String()},
      {"regex_filter", Type::String()},
      {"auto_create_missing", Type::Bool()},
      // Lists of UUID values: strings on the wire.
      {"mapping", Type::Map(Type::List(UUIDType()->TerraformType()))},
  };
  return t;
}

const AttributeTypes& roleSyncObjectTypes() {
  static const AttributeTypes t = {
      {"field", Type::String()},
      {"mapping", Type::Map(Type::List(Type::String()))},
  };
  return t;
}

const AttributeTypes& aclObjectTypes() {
  static const AttributeTypes t = [] {
    Type entry = Type::Set(Type::Object({{"id", Type::String()}, {"role", Type::String()}}));
    return AttributeTypes{{"users", entry}, {"groups", entry}};
  }();
  return t;
}

const AttributeTypes& autostopRequirementObjectTypes() {
  static const AttributeTypes t = {
      {"days_of_week", Type::Set(Type::String())},
      {"weeks", Type::Number()},
  };
  return t;
}

const fw::setvalidator::Ptr& weekdaysSetValidator() {
  static const fw::setvalidator::Ptr v = fw::setvalidator::ValueStringsAre({fw::stringvalidator::OneOf(
      {"monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"})});
  return v;
}

// Computed at both levels: a configuration cannot set the entries, the provider fills them in.
const fw::SetNestedAttribute& permissionsComputedAttribute() {
  static const fw::SetNestedAttribute a{
      .computed = true,
      .nested_object = {.attributes = {{"id", fw::StringAttribute{.computed = true}},
                                       {"role", fw::StringAttribute{.computed = true}}}},
  };
  return a;
}

// The counterpart for input: the set must be configured, and each entry needs both fields.
const fw::SetNestedAttribute& permissionsRequiredAttribute() {
  static const fw::SetNestedAttribute a{
      .required = true,
      .nested_object = {.attributes = {{"id", fw::StringAttribute{.required = true}},
                                       {"role", fw::StringAttribute{.required = true}}}},
  };
  return a;
}

const fw::NestedAttributeObject& nameValueNestedObject() {
  static const fw::NestedAttributeObject o{
      .attributes = {{"name", fw::StringAttribute{.required = true}},
                     {"value", fw::StringAttribute{.required = true}}},
  };
  return o;
}

Value UnknownAsNull(const Value& v) {
  // Visits nested parts too, so an object with one unknown field keeps its known fields and only
  // that field becomes a null of the same type.
  platform::Result<Value> r = platform::tfplugin::Transform(
      v, [](const platform::tfplugin::AttributePath&, const Value& part) -> platform::Result<Value> {
        if (part.IsUnknown()) return Value::Null(part.type());
        return part;
      });
  // If the transformation fails, the value is returned as it came, unknown parts included.
  return r ? *r : v;
}

}  // namespace provider
