// Runs protoc on encoded messages: --decode turns bytes into protoc's text
// form, --encode turns text into bytes, with the tree's .proto files.
#pragma once

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace protogolden {

struct Output {
  int status = -1;
  std::string out;
};

inline Output Protoc(const std::string& mode, const std::string& type, const std::string& proto,
                     const std::string& input) {
  char in_path[] = "/tmp/protogolden_XXXXXX";
  int fd = mkstemp(in_path);
  Output result;
  if (fd < 0) return result;
  close(fd);
  std::ofstream(in_path, std::ios::binary) << input;
  const char* src = std::getenv("VORLA_SOURCE_DIR");
  std::string cmd = "protoc --proto_path=" + std::string(src ? src : ".") + " --" + mode + "=" + type + " " + proto +
                    " < " + in_path + " 2>&1";
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) result.out.append(buf, n);
    result.status = pclose(p);
  }
  unlink(in_path);
  return result;
}

}  // namespace protogolden
