/*
 * Turns file metadata into tar headers and writes an archive as a stream of fixed-size blocks. For
 * each entry, WriteHeader finishes the previous one, puts values the ustar fields cannot hold into
 * a pax header, writes the ustar block and notes how many content bytes must follow. Write accepts
 * no more than that count, and Flush adds the zero padding once it has all arrived. The first
 * output error is kept and returned by later calls, so nothing is written after a failure.
 */
#include "platform/tar/tar.h"

#include <grp.h>
#include <pwd.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/base/format.h"

namespace platform::tar {
namespace {

// One byte of each field holds the closing NUL, leaving 7 or 11 octal digits: at most 2097151 for
// IDs and device numbers, and 8589934591 (8 GiB less one byte) for sizes and times.
constexpr int64_t kMax7 = 07777777;       // 8-byte numeric fields
constexpr int64_t kMax11 = 077777777777;  // 12-byte numeric fields

bool PlainASCII(std::string_view s) {
  for (unsigned char c : s) {
    if (c == 0 || c >= 0x80) return false;
  }
  return true;
}

// Owner and group names by number, looked up once per process.
std::string NameOf(bool user, int64_t id) {
  // The mutex is held through the lookup, so two threads never query the same ID twice. An ID
  // without a name is cached as an empty string and not looked up again.
  static std::mutex mu;
  static std::map<std::pair<bool, int64_t>, std::string> cache;
  std::lock_guard<std::mutex> l(mu);
  auto it = cache.find({user, id});
  if (it != cache.end()) return it->second;
  std::string name;
  std::vector<char> buf(16384);
  if (user) {
    struct passwd pw, *res = nullptr;
    if (getpwuid_r(static_cast<uid_t>(id), &pw, buf.data(), buf.size(), &res) == 0 && res) name = res->pw_name;
  } else {
    struct group gr, *res = nullptr;
    if (getgrgid_r(static_cast<gid_t>(id), &gr, buf.data(), buf.size(), &res) == 0 && res) name = res->gr_name;
  }
  cache[{user, id}] = name;
  return name;
}

// Writes `v` as octal digits filling field[0..n-2], NUL in field[n-1].
void PutOctal(char* field, size_t n, int64_t v) {
  // Fills from the right, so 0644 in an 8-byte field becomes "0000644" and a NUL. Digits that do
  // not fit are lost, so callers check the range first. Negative values are written as 0.
  uint64_t u = v < 0 ? 0 : static_cast<uint64_t>(v);
  for (size_t i = n - 1; i-- > 0;) {
    field[i] = static_cast<char>('0' + (u & 7));
    u >>= 3;
  }
  field[n - 1] = '\0';
}

// Cuts s to n bytes and adds no terminator: text that fills the field has none, and shorter text
// relies on the block being zeroed beforehand. The empty check avoids passing memcpy a null
// pointer.
void PutText(char* field, size_t n, std::string_view s) {
  if (!s.empty()) std::memcpy(field, s.data(), std::min(n, s.size()));
}

// The ustar split of a long name into prefix and name, at a "/" that leaves
// at most 155 bytes before it and 1 to 100 after it.
bool SplitName(std::string_view name, std::string_view* prefix, std::string_view* rest) {
  if (name.size() <= 100) {
    *prefix = {};
    *rest = name;
    return true;
  }
  // Scans from the right, starting no later than index 155 so that the prefix fits. For a 150-byte
  // name whose last slash is at index 60, 89 bytes follow it, so the split works. If more than 100
  // bytes follow the slash, one further left would leave even more, so the search stops.
  size_t limit = std::min(name.size() - 1, size_t{155});
  for (size_t i = limit + 1; i-- > 0;) {
    if (name[i] != '/') continue;
    size_t after = name.size() - i - 1;
    if (after == 0 || after > 100) return false;
    *prefix = name.substr(0, i);
    *rest = name.substr(i + 1);
    return true;
  }
  return false;
}

// One pax record: "<length> <key>=<value>\n", the length counting itself.
std::string PaxRecord(std::string_view key, std::string_view value) {
  // The length's own digits can push it to another digit, so the loop repeats until it agrees with
  // itself. With a body of 98, len goes from 99 to 100 and then 101, where 3 digits plus 98 match.
  size_t body = key.size() + value.size() + 3;  // " ", "=", "\n"
  size_t len = body + 1;
  while (std::to_string(len).size() + body != len) len = std::to_string(len).size() + body;
  return std::to_string(len) + " " + std::string(key) + "=" + std::string(value) + "\n";
}

}  // namespace

Result<Header> FileInfoHeader(const struct stat& st, std::string_view name, std::string_view link) {
  Header h;
  // Only the last path element is kept: a directory given as "/etc/ssl/" becomes "ssl" here and
  // gets its slash back below.
  std::string_view base = name;
  while (base.size() > 1 && base.back() == '/') base.remove_suffix(1);
  if (size_t slash = base.rfind('/'); slash != std::string_view::npos && base.size() > 1) {
    base.remove_prefix(slash + 1);
  }
  h.name = std::string(base);
  h.mode = st.st_mode & 07777;
  switch (st.st_mode & S_IFMT) {
    case S_IFREG:
      h.type = Type::kReg;
      h.size = st.st_size;
      break;
    case S_IFDIR:
      h.type = Type::kDir;
      h.name += "/";
      break;
    case S_IFLNK:
      h.type = Type::kSymlink;
      h.linkname = std::string(link);
      break;
    case S_IFCHR:
    case S_IFBLK:
      h.type = S_ISCHR(st.st_mode) ? Type::kChar : Type::kBlock;
      h.devmajor = major(st.st_rdev);
      h.devminor = minor(st.st_rdev);
      break;
    case S_IFIFO: h.type = Type::kFifo; break;
    case S_IFSOCK: return New("tar: sockets not supported");
    default: return Errorf("tar: unknown file mode %o", static_cast<unsigned>(st.st_mode));
  }
  h.uid = st.st_uid;
  h.gid = st.st_gid;
  h.uname = NameOf(true, h.uid);
  h.gname = NameOf(false, h.gid);
  // Rounds to the nearest second, with exactly half a second going up.
  h.mtime = st.st_mtim.tv_sec + (st.st_mtim.tv_nsec >= 500000000 ? 1 : 0);
  return h;
}

Error Writer::Out(std::string_view b) {
  if (err_) return err_;
  if (Error e = out_(b)) err_ = e;
  return err_;
}

// Missing content is an error, since padding now would leave the entry shorter than its header
// says. Only complete content is padded to the block boundary.
Error Writer::Flush() {
  if (err_) return err_;
  if (remaining_ > 0) return Errorf("tar: missed writing %d bytes", remaining_);
  if (pad_ > 0) {
    static const std::string zeros(kBlockSize, '\0');
    int64_t pad = pad_;
    pad_ = 0;
    return Out(std::string_view(zeros).substr(0, static_cast<size_t>(pad)));
  }
  return nullptr;
}

Error Writer::WriteBlock(const Header& h, std::string_view name, std::string_view link, char type, int64_t size,
                         bool use_pax_values) {
  char b[kBlockSize];
  std::memset(b, 0, sizeof(b));
  std::string_view prefix, rest;
  if (!SplitName(name, &prefix, &rest)) rest = name.substr(0, 100);
  PutText(b + 0, 100, rest);
  // With use_pax_values, a number outside its field is written as 0, because the pax header ahead
  // carries the real one.
  auto num8 = [&](int64_t v) { return use_pax_values && (v < 0 || v > kMax7) ? 0 : v; };
  auto num12 = [&](int64_t v) { return use_pax_values && (v < 0 || v > kMax11) ? 0 : v; };
  PutOctal(b + 100, 8, h.mode & 07777);
  PutOctal(b + 108, 8, num8(h.uid));
  PutOctal(b + 116, 8, num8(h.gid));
  PutOctal(b + 124, 12, num12(size));
  PutOctal(b + 136, 12, num12(h.mtime));
  b[156] = type;
  PutText(b + 157, 100, link.substr(0, std::min(link.size(), size_t{100})));
  // The literal is split because "\000" would be read as one octal escape, not as a NUL followed
  // by the version digits "00".
  std::memcpy(b + 257,
              "ustar\0"
              "00",
              8);
  auto short_name = [](std::string_view s, size_t n) {
    return s.size() <= n && PlainASCII(s) ? s : std::string_view();
  };
  PutText(b + 265, 32, short_name(h.uname, 32));
  PutText(b + 297, 32, short_name(h.gname, 32));
  if (h.type == Type::kChar || h.type == Type::kBlock) {
    PutOctal(b + 329, 8, h.devmajor);
    PutOctal(b + 337, 8, h.devminor);
  }
  PutText(b + 345, 155, prefix);
  // The checksum is defined over the block with its own field read as spaces, so they must be in
  // place before summing. The result is six octal digits, a NUL and a space. The largest possible
  // sum, 512 * 255 = 130560, fits in six digits.
  std::memset(b + 148, ' ', 8);
  unsigned sum = 0;
  for (unsigned char c : b) sum += c;
  PutOctal(b + 148, 7, sum);
  b[155] = ' ';
  return Out(std::string_view(b, sizeof(b)));
}

Error Writer::WriteHeader(const Header& h) {
  RETURN_IF_ERROR(Flush());
  // Device numbers get no pax record below, so a value too large for its field has to fail.
  if (h.devmajor < 0 || h.devmajor > kMax7 || h.devminor < 0 || h.devminor > kMax7) {
    return New("tar: device number too large");
  }
  const bool is_reg = h.type == Type::kReg;
  const int64_t size = is_reg ? h.size : 0;
  if (size < 0) return New("tar: negative file size");

  // What the ustar fields cannot hold goes into a pax header ahead.
  std::string pax;
  std::string_view p, r;
  if (!PlainASCII(h.name) || !SplitName(h.name, &p, &r)) pax += PaxRecord("path", h.name);
  if (!PlainASCII(h.linkname) || h.linkname.size() > 100) pax += PaxRecord("linkpath", h.linkname);
  if (!PlainASCII(h.uname) || h.uname.size() > 32) pax += PaxRecord("uname", h.uname);
  if (!PlainASCII(h.gname) || h.gname.size() > 32) pax += PaxRecord("gname", h.gname);
  if (h.uid < 0 || h.uid > kMax7) pax += PaxRecord("uid", std::to_string(h.uid));
  if (h.gid < 0 || h.gid > kMax7) pax += PaxRecord("gid", std::to_string(h.gid));
  if (size > kMax11) pax += PaxRecord("size", std::to_string(size));
  if (h.mtime < 0 || h.mtime > kMax11) pax += PaxRecord("mtime", std::to_string(h.mtime));

  if (!pax.empty()) {
    std::string_view base = h.name;
    while (base.size() > 1 && base.back() == '/') base.remove_suffix(1);
    if (size_t s = base.rfind('/'); s != std::string_view::npos) base.remove_prefix(s + 1);
    std::string pax_name = "PaxHeaders/";
    // With at most 80 bytes of the base name after the 11-byte directory, this name fits the
    // 100-byte field and needs no pax record itself.
    for (unsigned char c : base.substr(0, 80)) pax_name.push_back(c == 0 || c >= 0x80 ? '_' : static_cast<char>(c));
    Header ph;
    ph.mode = 0644;
    ph.mtime = h.mtime < 0 || h.mtime > kMax11 ? 0 : h.mtime;
    RETURN_IF_ERROR(WriteBlock(ph, pax_name, "", 'x', static_cast<int64_t>(pax.size()), false));
    RETURN_IF_ERROR(Out(pax));
    if (size_t rem = pax.size() % kBlockSize; rem != 0) {
      static const std::string zeros(kBlockSize, '\0');
      RETURN_IF_ERROR(Out(std::string_view(zeros).substr(0, kBlockSize - rem)));
    }
  }
  // Readers that know pax take the real name from the "path" record; others see this one, with "_"
  // for each byte that is not plain ASCII.
  std::string ascii_name = h.name;
  if (!PlainASCII(ascii_name)) {
    for (char& c : ascii_name) {
      if (c == 0 || static_cast<unsigned char>(c) >= 0x80) c = '_';
    }
  }
  RETURN_IF_ERROR(WriteBlock(h, ascii_name, h.linkname, static_cast<char>(h.type), size, true));
  // Set only after the header went out, so a failed header allows no content. A size of 1000
  // leaves 1000 bytes to write and 24 of padding.
  remaining_ = size;
  pad_ = size % static_cast<int64_t>(kBlockSize) == 0
             ? 0
             : static_cast<int64_t>(kBlockSize) - size % static_cast<int64_t>(kBlockSize);
  return nullptr;
}

Error Writer::Write(std::string_view data) {
  if (err_) return err_;
  if (static_cast<int64_t>(data.size()) > remaining_) return New("tar: write too long");
  RETURN_IF_ERROR(Out(data));
  remaining_ -= static_cast<int64_t>(data.size());
  return nullptr;
}

}  // namespace platform::tar
