/*
 * Reads whole files, walks directory trees and computes SHA-256 digests. Walk calls the callback
 * on a directory before its entries and recurses through WalkEntryAt, with ReadNames giving each
 * directory's names in sorted order. System call failures become errors through PathError, which
 * takes the errno value as an argument, so callers must save it before another call can change it.
 */
#include "platform/fs/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/base/encoding.h"

namespace platform::fs {

const Error SkipDir = New("skip this directory");

Error PathError(std::string_view op, std::string_view path, int err) {
  std::string reason = std::strerror(err);
  // Lowers the first letter to fit mid-sentence: "open x: no such file or directory". The cast
  // matters because tolower is undefined for negative char values.
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  std::string msg;
  msg.append(op).append(" ").append(path).append(": ").append(reason);
  return New(std::move(msg));
}

Result<std::string> ReadFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return PathError("open", path, errno);
  std::string data;
  struct stat st;
  // The size is only a hint that saves reallocations; the loop reads to the end whatever fstat
  // said.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof(buf));
    if (n < 0) {
      // A signal interrupted the read before any data came, so try again.
      if (errno == EINTR) continue;
      // Saved first, because close may overwrite errno.
      int e = errno;
      ::close(fd);
      return PathError("read", path, e);
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

namespace {

// The names in directory `path`, sorted byte-wise; errno on failure.
int ReadNames(const std::string& path, std::vector<std::string>* names) {
  DIR* d = ::opendir(path.c_str());
  if (!d) return errno;
  // readdir returns null both at the end and on failure; only errno tells them apart, so it must
  // start at zero.
  errno = 0;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..") names->emplace_back(n);
  }
  int err = errno;
  ::closedir(d);
  std::sort(names->begin(), names->end());
  return err;
}

Error WalkEntryAt(WalkEntry& e, const std::function<Error(const WalkEntry&)>& fn) {
  // lstat does not follow symbolic links, so a link to a directory is not entered and cannot cause
  // a loop.
  if (::lstat(e.path.c_str(), &e.info) != 0) {
    e.err = PathError("lstat", e.path, errno);
    return fn(e);
  }
  Error err = fn(e);
  if (!e.IsDir()) return err;
  // SkipDir on a directory passes over its contents and becomes success here, so the walk goes on
  // with its siblings.
  if (err) return err == SkipDir ? Error() : err;
  std::vector<std::string> names;
  if (int en = ReadNames(e.path, &names); en != 0) {
    e.err = PathError("open", e.path, en);
    // A second call for the same directory, now with `err` set. If the callback returns no error,
    // the names read before the failure are still walked.
    err = fn(e);
    if (err) return err == SkipDir ? Error() : err;
  }
  for (const std::string& n : names) {
    WalkEntry child;
    child.path = e.path + "/" + n;
    // The root's `rel` is empty, so its children get a bare name without a leading slash.
    child.rel = e.rel.empty() ? n : e.rel + "/" + n;
    err = WalkEntryAt(child, fn);
    if (err) return err;
  }
  return Error();
}

}  // namespace

Error Walk(const std::string& root, const std::function<Error(const WalkEntry&)>& fn) {
  WalkEntry e;
  e.path = root;
  Error err = WalkEntryAt(e, fn);
  return err == SkipDir ? Error() : err;
}

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), EVP_sha256(), nullptr); }

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }

void Sha256::Update(std::string_view bytes) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), bytes.data(), bytes.size());
}

// Finishes the context, so call it once, after the last Update. The result has 64 hex digits.
std::string Sha256::HexDigest() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), out, &n);
  return HexEncode(out, n);
}

std::string Sha256Hex(std::string_view bytes) {
  Sha256 h;
  h.Update(bytes);
  return h.HexDigest();
}

}  // namespace platform::fs
