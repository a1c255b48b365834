/*
 * Turns an event-stream body into typed events and feeds two watches from them. Bytes pass from a
 * buffered line reader through a prefix check into events, and the first failure is stored and
 * repeated, so a broken stream is not picked up again midway. Each watch runs a detached thread
 * that reads the body, decodes the JSON and sends into a channel shared with the caller. The
 * workspace watch makes its request on the caller's thread and later ends just by closing its
 * queue; the metadata watch makes the request on its own thread and reports one final error.
 */
#include "vorlasdk/serversentevents.h"

#include <cstring>
#include <thread>

#include "platform/base/format.h"
#include "platform/base/strings.h"
#include "platform/base/sync.h"
#include "platform/net/conn.h"
#include "vorlad/tracing/tracing.h"
#include "vorlasdk/core.h"
#include "vorlasdk/endpoint.h"
#include "vorlasdk/error.h"

namespace vorlasdk {
namespace {

// The body through a buffer of 4096 bytes, one line at a time.
class lineReader {
 public:
  explicit lineReader(std::shared_ptr<platform::http::Reader> body) : body_(std::move(body)) {}

  // The next line with its line feed, or the reason there is none ("reading
  // next string: %w"); a partial line is dropped.
  platform::Result<std::string> readLine() {
    if (err_) return err_;
    std::string line;
    for (;;) {
      // The body is read only when the buffer is used up, so bytes after a line feed stay for the
      // next call.
      if (pos_ == end_) {
        auto n = body_->Read(buf_, sizeof buf_);
        if (!n) return fail(n.error());
        // A read of zero bytes counts as the end; otherwise this loop could spin on it.
        if (*n == 0) return fail(platform::net::ErrEOF());
        pos_ = 0;
        end_ = *n;
      }
      const char* start = buf_ + pos_;
      const void* nl = std::memchr(start, '\n', end_ - pos_);
      // The line feed is part of the line: with "ab\ncd" buffered, take is 3 and "cd" remains for
      // the next call.
      size_t take = nl ? static_cast<const char*>(nl) - start + 1 : end_ - pos_;
      // Tested before the append, so the line never grows past the limit. A line of exactly
      // 1048576 bytes with its line feed passes, one byte more fails.
      if (line.size() + take > kServerSentEventLineLimit) return fail(ErrEventLineTooLong());
      line.append(start, take);
      pos_ += take;
      if (nl) return line;
    }
  }

 private:
  platform::Error fail(const platform::Error& cause) {
    err_ = platform::Errorf("reading next string: %w", cause);
    return err_;
  }

  std::shared_ptr<platform::http::Reader> body_;
  char buf_[4096] = {};
  size_t pos_ = 0;
  size_t end_ = 0;
  platform::Error err_;
};

// The rest of the next non-blank line, which must begin "<prefix>: ".
platform::Result<std::string> readPrefixed(lineReader& r, std::string_view prefix) {
  std::string line;
  for (;;) {
    ASSIGN_OR_RETURN(line, r.readLine());
    if (!platform::TrimSpace(line).empty()) break;
  }
  const std::string want = std::string(prefix) + ": ";
  // The blank after the colon is required, so "event:data" fails here. The message quotes the line
  // untrimmed, with its line feed.
  if (line.rfind(want, 0) != 0) return platform::Errorf("expecting %s prefix, got: %s", std::string(prefix), line);
  // Trimming drops the line ending and extra blanks: "data:  [1] \r\n" gives "[1]".
  return std::string(platform::TrimSpace(std::string_view(line).substr(want.size())));
}

struct eventReader {
  explicit eventReader(std::shared_ptr<platform::http::Reader> body) : lines(std::move(body)) {}
  lineReader lines;
  platform::Error err;

  // Keeps the first error of any kind. The line reader remembers read failures only, so without
  // this a call after an unknown kind or a bad prefix would go on with the following line.
  platform::Result<ServerSentEvent> next() {
    if (err) return err;
    auto r = nextEvent();
    if (!r) err = r.error();
    return r;
  }

  platform::Result<ServerSentEvent> nextEvent() {
    auto kind = readPrefixed(lines, "event");
    if (!kind) return platform::Errorf("reading next line value: %w", kind.error());
    // A ping is complete after its event line; a data line following it would be taken as the next
    // event line and rejected.
    if (*kind == kServerSentEventTypePing) return ServerSentEvent{std::string(kServerSentEventTypePing), std::nullopt};
    if (*kind == kServerSentEventTypeData || *kind == kServerSentEventTypeError) {
      auto data = readPrefixed(lines, "data");
      if (!data) return platform::Errorf("reading next line value: %w", data.error());
      return ServerSentEvent{std::move(*kind), std::move(*data)};
    }
    return platform::Errorf("unknown event type: %s", *kind);
  }
};

// The "%+v" form of an API response record.
std::string printResponse(const Response& r) {
  std::string v;
  for (const ValidationError& e : r.Validations) {
    if (!v.empty()) v += " ";
    v += e.Error();
  }
  return platform::Sprintf("{Message:%s Detail:%s Validations:[%s]}", r.Message, r.Detail, v);
}

// Owns the end of the watch: whatever breaks the loop, the body is closed first and then the
// queue, which is how the receiver learns that it is over.
void runWorkspaceWatch(platform::Context ctx, std::shared_ptr<platform::http::Reader> body, NextServerSentEvent next,
                       platform::Channel<Workspace> out) {
  for (;;) {
    if (ctx.IsDone()) break;
    auto ev = next();
    if (!ev) break;
    // Must come before the decoding below, since a ping carries no Data to dereference.
    if (ev->Type != kServerSentEventTypeData) continue;
    Workspace w;
    if (DecodeJSON(*ev->Data, w)) break;
    // Blocks while the queue is full and fails when the context ends, which frees the thread of a
    // caller that stopped reading.
    if (out.Send(ctx, std::move(w))) break;
  }
  body->Close().IgnoreError();  // the watch is over either way
  out.Close();
}

// Has no successful return: it runs until something fails, and the returned error becomes the
// single one in the watch's error queue.
platform::Error metadataLoop(const ClientCore& c, const platform::Context& ctx, const platform::UUID& id,
                             const WorkspaceAgentMetadataWatch& w, const platform::Signal& first) {
  ASSIGN_OR_RETURN(std::string path, BuildPath("/api/v2/workspaceagents/%s/watch-metadata", {id}));
  ASSIGN_OR_RETURN(platform::http::Response res, c.Request(ctx, "GET", path));
  if (res.status_code != 200) return ReadBodyAsError(&res);
  // Closes the body on every return from here on.
  struct closer {
    platform::http::Reader& body;
    ~closer() { body.Close().IgnoreError(); }
  } close_body{*res.body};
  NextServerSentEvent next = ServerSentEventReader(ctx, res.body);
  for (bool pass_one = true;; pass_one = false) {
    if (platform::Error e = ctx.Err()) return e;
    ASSIGN_OR_RETURN(ServerSentEvent ev, next());
    // Any first event releases the waiting caller, a ping included, and before its data is
    // decoded.
    if (pass_one) first.Fire();
    if (ev.Type == kServerSentEventTypePing) continue;
    if (ev.Type == kServerSentEventTypeData) {
      std::vector<WorkspaceAgentMetadata> list;
      if (platform::Error e = DecodeJSON(*ev.Data, list)) return platform::Errorf("unmarshal metadata: %w", e);
      if (platform::Error e = w.Metadata.Send(ctx, std::move(list))) {
        // Prefers the context's own error, so that callers can tell a cancellation from a
        // deadline.
        if (ctx.IsDone()) return ctx.Err();
        return e;
      }
      continue;
    }
    // The reader yields no other kind.
    Response r;
    if (platform::Error e = DecodeJSON(*ev.Data, r)) return platform::Errorf("unmarshal error: %w", e);
    return platform::New(printResponse(r));
  }
}

}  // namespace

const platform::Error& ErrEventLineTooLong() {
  // One shared instance, so that platform::Is can find it inside the wrapping errors.
  static const platform::Error e = platform::Errorf("event stream line longer than %d bytes",
                                                    static_cast<int64_t>(kServerSentEventLineLimit));
  return e;
}

NextServerSentEvent ServerSentEventReader(const platform::Context& ctx, std::shared_ptr<platform::http::Reader> body) {
  auto [span_ctx, span] = vorlad::tracing::StartSpan(ctx);
  // Shared because std::function may be copied; the copies continue from one common position and
  // one stored error.
  auto r = std::make_shared<eventReader>(std::move(body));
  span.End();
  return [r] { return r->next(); };
}

platform::Result<platform::Channel<Workspace>> WatchEndpoints::WatchWorkspace(const platform::Context& ctx,
                                                                              const platform::UUID& id) const {
  auto [span_ctx, span] = vorlad::tracing::StartSpan(ctx);
  // Ends the span on every return path. The thread may still be running with span_ctx by then.
  struct ender {
    platform::otel::Span& s;
    ~ender() { s.End(); }
  } end_span{span};
  ASSIGN_OR_RETURN(std::string path, BuildPath("/api/v2/workspaces/%s/watch", {id}));
  ASSIGN_OR_RETURN(platform::http::Response res, self().Request(span_ctx, "GET", path));
  if (res.status_code != 200) return ReadBodyAsError(&res);
  NextServerSentEvent next = ServerSentEventReader(span_ctx, res.body);
  platform::Channel<Workspace> out(kWatchQueueSize);
  // The body is held by both the thread and the reader function, so it stays alive after this
  // method returns.
  std::thread(runWorkspaceWatch, span_ctx, res.body, std::move(next), out).detach();
  return out;
}

WorkspaceAgentMetadataWatch WatchEndpoints::WatchWorkspaceAgentMetadata(const platform::Context& ctx,
                                                                        const platform::UUID& id) const {
  auto [span_ctx, span] = vorlad::tracing::StartSpan(ctx);
  WorkspaceAgentMetadataWatch w;
  platform::Signal first;
  // The client is captured by reference and has to outlive the thread; w and first are copies that
  // share their state with the caller's.
  std::thread([&c = self(), ctx = span_ctx, id, w, first] {
    platform::Error err = metadataLoop(c, ctx, id, w, first);
    first.Fire();                      // the caller returns also when the watch fails before its first event
    w.Errors.TrySend(std::move(err));  // the queue has room for the one error
    w.Errors.Close();
  }).detach();
  // Waiting on the context as well lets the caller go while the request or a read is still
  // blocked.
  platform::WaitAny({first, span_ctx.Done()});
  span.End();
  return w;
}

}  // namespace vorlasdk
