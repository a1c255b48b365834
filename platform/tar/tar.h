// A writer of tar streams in the POSIX ustar layout: 512-byte headers, file
// data padded to the next 512-byte boundary, and a pax extended header
// ahead of any entry whose name, link target, owner names or numbers do not
// fit the ustar fields.
//
//   tar::Writer tw([&](std::string_view b) { return sink.Write(b); });
//   ASSIGN_OR_RETURN(tar::Header h, tar::FileInfoHeader(st, "main.tf", ""));
//   RETURN_IF_ERROR(tw.WriteHeader(h));
//   RETURN_IF_ERROR(tw.Write(contents));
//   RETURN_IF_ERROR(tw.Flush());   // pads the last file; writes no end marker
//
// Every header and every padding goes out as one call of the output
// function; file data goes out as it is given. The writer holds no file data
// of its own. After the output fails, every later call returns that failure.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace platform::tar {

inline constexpr size_t kBlockSize = 512;

enum class Type : char {
  kReg = '0',
  kHardLink = '1',
  kSymlink = '2',
  kChar = '3',
  kBlock = '4',
  kDir = '5',
  kFifo = '6',
};

struct Header {
  Type type = Type::kReg;
  std::string name;
  std::string linkname;
  int64_t mode = 0;  // permission bits and the set-id and sticky bits
  int64_t uid = 0;
  int64_t gid = 0;
  std::string uname;
  std::string gname;
  int64_t size = 0;   // regular files only
  int64_t mtime = 0;  // Unix seconds
  int64_t devmajor = 0;
  int64_t devminor = 0;
};

// The header of a file from its lstat information: its kind, mode bits,
// owner and group (with their names when the system knows them), the size
// of a regular file, the modification time rounded to the nearest second,
// and `link` as the target of a symbolic link. The name is the last element
// of `name`, with "/" appended for a directory. A socket has no header:
// "tar: sockets not supported".
Result<Header> FileInfoHeader(const struct stat& st, std::string_view name, std::string_view link);

class Writer {
 public:
  // `out` takes each piece of the stream whole or fails.
  explicit Writer(std::function<Error(std::string_view)> out) : out_(std::move(out)) {}

  // Pads the entry before (see Flush), then writes `h`. Only a regular file
  // has data; the size of any other kind is written as 0.
  Error WriteHeader(const Header& h);
  // Data of the current regular file; more than its header's size fails
  // with "tar: write too long" and writes nothing.
  Error Write(std::string_view data);
  // Writes the zero padding after the current file's data. A file whose data
  // fell short fails with "tar: missed writing %d bytes".
  Error Flush();

 private:
  Error Out(std::string_view b);
  Error WriteBlock(const Header& h, std::string_view name, std::string_view link, char type, int64_t size,
                   bool use_pax_values);

  std::function<Error(std::string_view)> out_;
  Error err_;              // sticky output failure
  int64_t remaining_ = 0;  // data bytes the current entry still expects
  int64_t pad_ = 0;        // padding owed after the current entry's data
};

}  // namespace platform::tar
