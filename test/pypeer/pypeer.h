// Runs a short Python 3 script as an independent test peer: the input goes
// to its standard input through a temporary file, and its standard output
// comes back. Used to check texts against Python's csv and yaml modules.
#pragma once

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace pypeer {

struct Output {
  int status = -1;
  std::string out;
};

inline Output Run(const std::string& script, const std::string& input) {
  char in_path[] = "/tmp/pypeer_in_XXXXXX";
  char py_path[] = "/tmp/pypeer_py_XXXXXX";
  int in_fd = mkstemp(in_path);
  int py_fd = mkstemp(py_path);
  Output result;
  if (in_fd < 0 || py_fd < 0) return result;
  close(in_fd);
  close(py_fd);
  std::ofstream(in_path, std::ios::binary) << input;
  std::ofstream(py_path, std::ios::binary) << script;
  std::string cmd = std::string("python3 ") + py_path + " < " + in_path;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) result.out.append(buf, n);
    result.status = pclose(p);
  }
  unlink(in_path);
  unlink(py_path);
  return result;
}

}  // namespace pypeer
