#include "provisionersdk/archive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/base/format.h"
#include "platform/base/strings.h"
#include "platform/fs/fs.h"
#include "platform/tar/tar.h"

namespace provisionersdk {
namespace xio = vorlad::xio;
namespace tar = platform::tar;
using platform::Error;

namespace {

bool HasSuffix(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// `p` made absolute against the working directory and cleaned lexically.
platform::Result<std::string> Abs(const std::string& p) {
  std::string full = p;
  if (p.empty() || p[0] != '/') {
    char buf[PATH_MAX];
    if (!::getcwd(buf, sizeof(buf))) return platform::fs::PathError("getwd", ".", errno);
    full = std::string(buf) + "/" + p;
  }
  std::vector<std::string> parts;
  for (const std::string& e : platform::Split(full, "/")) {
    if (e.empty() || e == ".") continue;
    if (e == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(e);
  }
  return "/" + platform::Join(parts, "/");
}

std::string LastElement(std::string_view rel) {
  size_t slash = rel.rfind('/');
  return std::string(slash == std::string_view::npos ? rel : rel.substr(slash + 1));
}

std::string ListText(const std::vector<std::string>& items) { return "[" + platform::Join(items, " ") + "]"; }

Error TooBig(int64_t limit) { return platform::Errorf("Archive too big. Must be <= %d bytes", limit); }

// A directory that is skipped whole must still be listable, as the walk
// lists a directory before its own step runs.
Error ProbeListing(const std::string& path) {
  DIR* d = ::opendir(path.c_str());
  if (!d) return platform::fs::PathError("open", path, errno);
  ::closedir(d);
  return nullptr;
}

// Copies the file at `path` into the tar writer.
Error CopyFile(const std::string& path, tar::Writer& tw, int64_t limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return platform::fs::PathError("open", path, errno);
  static thread_local std::string buf(32 * 1024, '\0');
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      Error e = platform::fs::PathError("read", path, errno);
      ::close(fd);
      return e;
    }
    if (n == 0) break;
    if (Error e = tw.Write(std::string_view(buf.data(), static_cast<size_t>(n)))) {
      ::close(fd);
      return platform::Is(e, xio::ErrWriteLimit()) ? TooBig(limit) : e;
    }
  }
  if (::close(fd) != 0) return platform::fs::PathError("close", path, errno);
  return nullptr;
}

// Gathers the stream's small pieces (a header, a file's tail, its padding)
// into writes of up to kBatch bytes, so that a sink across a pipe is woken
// once per batch instead of three times per file. Larger writes pass
// straight on.
class Batcher final : public xio::Writer {
 public:
  static constexpr size_t kBatch = 32 * 1024;
  explicit Batcher(xio::Writer& w) : w_(w) { buf_.reserve(kBatch); }

  xio::WriteResult Write(std::string_view p) override {
    if (buf_.size() + p.size() <= kBatch) {
      buf_.append(p);
      return {p.size(), nullptr};
    }
    if (Error e = Flush()) return {0, e};
    if (p.size() >= kBatch) return WriteAll(p);
    buf_.append(p);
    return {p.size(), nullptr};
  }

  Error Flush() {
    if (buf_.empty()) return nullptr;
    xio::WriteResult r = WriteAll(buf_);
    buf_.clear();
    return r.err;
  }

 private:
  xio::WriteResult WriteAll(std::string_view p) {
    xio::WriteResult r = w_.Write(p);
    if (!r.err && r.n != p.size()) r.err = platform::New("short write");
    return r;
  }
  xio::Writer& w_;
  std::string buf_;
};

}  // namespace

const std::vector<std::string>& TemplateExtensions() {
  static const std::vector<std::string> exts = {".tf", ".tf.json"};
  return exts;
}

platform::Result<bool> dirHasExt(const std::string& dir, const std::vector<std::string>& exts) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return platform::fs::PathError("open", dir, errno);
  bool found = false;
  errno = 0;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    for (const std::string& ext : exts) {
      if (HasSuffix(n, ext)) found = true;
    }
    if (found) break;
  }
  int err = found ? 0 : errno;
  ::closedir(d);
  if (err != 0) return platform::fs::PathError("readdirent", dir, err);
  return found;
}

Error Tar(xio::Writer& w, marl::Logger logger, const std::string& directory, int64_t limit) {
  // The limit counts the tar writer's own writes; what it passes is then
  // gathered into larger writes for the sink.
  Batcher batched(w);
  xio::LimitWriter lw = xio::NewLimitWriter(&batched, limit - 1);
  tar::Writer tw([&lw](std::string_view b) -> Error {
    xio::WriteResult r = lw.Write(b);
    if (r.err) return r.err;
    if (r.n != b.size()) return platform::New("short write");
    return nullptr;
  });

  ASSIGN_OR_RETURN(bool is_template, dirHasExt(directory, TemplateExtensions()));
  if (!is_template) {
    ASSIGN_OR_RETURN(std::string abs, Abs(directory));
    return platform::Errorf("%s is not a valid template since it has no %s files", abs, ListText(TemplateExtensions()));
  }

  // A template path that is itself a link to a directory is followed: a
  // trailing "/" makes the walk's lstat of the root resolve it.
  std::string root = directory;
  struct stat lst {
  }, st{};
  if (::lstat(root.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode) && ::stat(root.c_str(), &st) == 0 &&
      S_ISDIR(st.st_mode)) {
    root += "/";
  }

  const platform::Context bg = platform::Context::Background();
  size_t entries = 0;
  Error walk_err = platform::fs::Walk(root, [&](const platform::fs::WalkEntry& e) -> Error {
    if (e.err) return e.err;
    std::string link;
    if (S_ISLNK(e.info.st_mode)) {
      char buf[PATH_MAX];
      ssize_t n = ::readlink(e.path.c_str(), buf, sizeof(buf));
      if (n < 0) return platform::fs::PathError("readlink", e.path, errno);
      link.assign(buf, static_cast<size_t>(n));
    }
    ASSIGN_OR_RETURN(tar::Header h, tar::FileInfoHeader(e.info, e.path, link));
    const std::string rel = e.rel.empty() ? "." : e.rel;
    const std::string last = LastElement(rel);

    if ((rel[0] == '.' || last[0] == '.') && last != ".terraform.lock.hcl") {
      if (e.IsDir() && rel != ".") {
        RETURN_IF_ERROR(ProbeListing(e.path));
        return platform::fs::SkipDir;
      }
      return nullptr;
    }
    if (rel.find(".tfstate") != std::string::npos) {
      logger.Debug(bg, "skip state", marl::Field("name", rel)).IgnoreError();
      return nullptr;
    }
    if (rel == "terraform.tfvars" || rel == "terraform.tfvars.json" || HasSuffix(rel, ".auto.tfvars") ||
        HasSuffix(rel, ".auto.tfvars.json")) {
      logger.Debug(bg, "skip variable definitions", marl::Field("name", rel)).IgnoreError();
      return nullptr;
    }

    h.name = e.IsDir() ? rel + "/" : rel;
    RETURN_IF_ERROR(tw.WriteHeader(h));
    ++entries;
    if (!S_ISREG(e.info.st_mode)) return nullptr;
    return CopyFile(e.path, tw, limit);
  });
  if (walk_err) return platform::Is(walk_err, xio::ErrWriteLimit()) ? TooBig(limit) : walk_err;

  if (Error e = tw.Flush()) return platform::Is(e, xio::ErrWriteLimit()) ? TooBig(limit) : e;
  if (entries == 0) {
    ASSIGN_OR_RETURN(std::string abs, Abs(directory));
    return platform::Errorf("%s is not a valid template since every path in it is left out of the archive", abs);
  }
  return batched.Flush();
}

}  // namespace provisionersdk
