// What the benchmarks share: the median of their rounds, and reading a
// plugin's handshake line from its stdout.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace bench {

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Reads fd until a newline arrives, the writer closes it, or no byte comes
// for timeout_ms; returns what was read, the newline and what follows
// included.
inline std::string ReadLine(int fd, int timeout_ms = 10000) {
  std::string text;
  while (text.find('\n') == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) break;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  return text;
}

}  // namespace bench
