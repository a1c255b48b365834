// Endpoint operations, stated once as data and run by one generic call.
//
// How to add an endpoint family (groups, organizations, ...):
//
// 1. Records. Declare each request and answer record as a plain struct with
//    the record's members in wire order, then its key table with
//    VORLASDK_RECORD (record.h) right after it, in namespace vorlasdk:
//
//      struct CreateGroupRequest {
//        std::string Name;
//        std::string DisplayName;
//        std::optional<int> QuotaAllowance;   // nullable: null when unset
//      };
//      VORLASDK_RECORD(CreateGroupRequest,
//                      Key("name", &CreateGroupRequest::Name),
//                      Key("display_name", &CreateGroupRequest::DisplayName, kOmitEmpty),
//                      Key("quota_allowance", &CreateGroupRequest::QuotaAllowance))
//
//    Key rules: kOmitEmpty leaves an empty value out; std::optional is null
//    when unset; std::optional<std::vector<T>> keeps absent (null) and empty
//    ([]) apart, a plain vector is always []; Inline(&R::Embedded) splices an
//    embedded record's keys in.
//
// 2. Operations. State each operation of the family's table once, as a
//    constant in the family's .cpp:
//
//      constexpr Endpoint<Group> kCreateGroup{
//          "POST", "/api/v2/organizations/%s/groups", Status::Exact(201), Wrap::kNone};
//      constexpr Endpoint<void> kDeleteGroup{
//          "DELETE", "/api/v2/groups/%s", Status::Exact(200), Wrap::kMakeRequest};
//
//    - The path is a fixed format; each "%s" takes one PathArg in order: a
//      platform::UUID goes in as its canonical text, any text is escaped as
//      one path segment (a "/" as %2F, "." and ".." whole), so a caller's
//      text can never reach another path. A query may follow a "?" in the
//      format ("...?template_id=%s"); its arguments are query-escaped.
//    - Status forms: Status::Exact(c), Status::Either(a, b),
//      Status::AtMost(n), Status::Any().
//    - Wrap rules for a failure of Client::Request: Wrap::kNone (unchanged),
//      Wrap::kMakeRequest ("make request: %w"), Wrap::kExecuteRequest
//      ("execute request: %w"), or Wrap::Text("special text: %w").
//    - Endpoint<void>: success reads nothing; otherwise the answer's first
//      JSON value is decoded into the type (std::vector<T> for lists); a
//      null answer, list element or map value reads as the absent value.
//
// 3. Methods. Declare the family's operations in a base class of Client in
//    the family's header (see users.h: class UsersEndpoints), with the
//    core it reaches them through as a protected hook:
//
//      class ClientCore;
//      class GroupsEndpoints {
//       public:
//        platform::Result<Group> CreateGroup(const platform::Context& ctx, const platform::UUID& org,
//                                            const CreateGroupRequest& req) const;
//       protected:
//        ~GroupsEndpoints() = default;
//        virtual const ClientCore& self() const = 0;
//      };
//
//    The family's .cpp includes its own header, "vorlasdk/core.h" and this
//    header, never client.h, and defines each method as one Call:
//
//      Result<Group> GroupsEndpoints::CreateGroup(const Context& ctx, const UUID& org,
//                                                 const CreateGroupRequest& req) const {
//        return Call(self(), ctx, kCreateGroup, {org}, req);
//      }
//
//    Options come last: Call(self(), ctx, kUsers, {}, nullptr,
//    {req.Pagination.asRequestOption(), WithQueryParam("q", q)}).
//    A credential in the path is marked with WithSecret(key) so that logs,
//    dumps and error texts mask it.
//
// 4. The aggregate. Add the family's header and its base to Client in
//    client.h (Client's one self() serves every base), and the family's
//    source to the library's list in CMakeLists.txt. Its tests state every
//    operation once in a table of OperationCase rows run by
//    RunOperationTable (operation_table_testing.h). Only users of the
//    whole client include client.h, so a change to one family's header
//    rebuilds that family, the aggregate's users and the families whose
//    records use it.
//
// Call follows the endpoint rule: one Request, the answer's body closed on
// every path, the status test, ReadBodyAsError for any other status, and a
// decode of the first JSON value as soon as it has arrived (the rest is
// ignored; at most kMaxAnswerBytes are read).
#pragma once

#include <initializer_list>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/base/format.h"
#include "platform/base/result.h"
#include "platform/base/uuid.h"
#include "platform/http/url.h"
#include "vorlasdk/core.h"
#include "vorlasdk/error.h"
#include "vorlasdk/record.h"
#include "vorlasdk/request_option.h"

namespace vorlasdk {

// The most an accepted answer may hold before its JSON value ends.
inline constexpr size_t kMaxAnswerBytes = size_t{64} << 20;

// Which statuses an endpoint accepts.
struct Status {
  enum class Form { kExact, kEither, kAtMost, kAny };
  Form form = Form::kExact;
  int a = 200;
  int b = 0;

  static constexpr Status Exact(int code) { return {Form::kExact, code, 0}; }
  static constexpr Status Either(int x, int y) { return {Form::kEither, x, y}; }
  static constexpr Status AtMost(int n) { return {Form::kAtMost, n, 0}; }
  static constexpr Status Any() { return {Form::kAny, 0, 0}; }

  constexpr bool Accepts(int code) const {
    switch (form) {
      case Form::kExact: return code == a;
      case Form::kEither: return code == a || code == b;
      case Form::kAtMost: return code <= a;
      case Form::kAny: return true;
    }
    return false;
  }
};

// How a failure of Client::Request is reported: a format with one %w, or
// none to pass the error on unchanged.
struct Wrap {
  const char* format = nullptr;
  static constexpr Wrap Text(const char* f) { return Wrap{f}; }
  static const Wrap kNone;
  static const Wrap kMakeRequest;
  static const Wrap kExecuteRequest;
};
inline constexpr Wrap Wrap::kNone{nullptr};
inline constexpr Wrap Wrap::kMakeRequest{"make request: %w"};
inline constexpr Wrap Wrap::kExecuteRequest{"execute request: %w"};

template <class Result>
struct Endpoint {
  const char* method;
  const char* path;
  Status status;
  Wrap wrap;
};

// One argument of a path format: a UUID's canonical text, or a text the
// endpoint escapes (one path segment, or a query value after "?").
class PathArg {
 public:
  PathArg(const platform::UUID& id) : text_(id.String()), raw_(true) {}  // NOLINT
  PathArg(std::string_view text) : text_(text) {}                        // NOLINT
  PathArg(const std::string& text) : text_(text) {}                      // NOLINT
  PathArg(const char* text) : text_(text) {}                             // NOLINT
  std::string Escaped(bool in_query) const {
    if (raw_) return text_;
    return in_query ? platform::http::QueryEscape(text_) : platform::http::PathEscape(text_);
  }

 private:
  std::string text_;
  bool raw_ = false;
};

// The path of `format` with `args` in place of its "%s" in order. Fails when
// the counts differ.
platform::Result<std::string> BuildPath(std::string_view format, std::initializer_list<PathArg> args);

// Runs one endpoint operation (see the top of this file).
template <class R>
platform::Result<std::conditional_t<std::is_void_v<R>, std::monostate, R>> Call(
    const ClientCore& c, const platform::Context& ctx, const Endpoint<R>& ep, std::initializer_list<PathArg> args,
    Body body = {}, std::vector<RequestOption> opts = {},
    std::source_location caller = std::source_location::current()) {
  using Out = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
  auto path = BuildPath(ep.path, args);
  if (!path) return path.error();
  auto res = c.Request(ctx, ep.method, *path, std::move(body), std::move(opts), caller);
  if (!res) {
    if (ep.wrap.format == nullptr) return res.error();
    return platform::Errorf(ep.wrap.format, res.error());
  }
  if (!ep.status.Accepts(res->status_code)) return ReadBodyAsError(&*res);
  if constexpr (std::is_void_v<R>) {
    // Nothing is read, so nothing can be lost by a failed close.
    res->body->Close().IgnoreError();
    return Out{};
  } else {
    Out out{};
    platform::Error e = DecodeJSONFrom(*res->body, kMaxAnswerBytes, out);
    // The value is decoded; the rest of the answer is not needed.
    res->body->Close().IgnoreError();
    if (e) return e;
    return out;
  }
}

}  // namespace vorlasdk
