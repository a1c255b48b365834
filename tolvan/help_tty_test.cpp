// The help page on a terminal: the width comes from the terminal, and
// colours from its type.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

// Runs the demo program on a new pseudo-terminal of the given width and returns what it printed,
// without carriage returns. A null colorterm removes COLORTERM, so a value inherited from the
// test's own environment can't change the colours.
std::string RunOnTerminal(int cols, const char* term, const char* colorterm) {
  struct winsize ws {};
  ws.ws_row = 24;
  ws.ws_col = static_cast<unsigned short>(cols);
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) {
    setenv("TERM", term, 1);
    if (colorterm != nullptr) setenv("COLORTERM", colorterm, 1);
    else unsetenv("COLORTERM");
    execl(VORLA_BIN_TOLVAN_HELP_DEMO, VORLA_BIN_TOLVAN_HELP_DEMO, static_cast<char*>(nullptr));
    // Reached just when exec fails. _exit skips the exit handlers and buffered output inherited
    // from the test process, and 127 makes the status check below fail.
    _exit(127);
  }
  EXPECT_GT(pid, 0);
  std::string out;
  char buf[4096];
  // Drain the terminal before waitpid: a child with more output than the terminal buffers would
  // block in write and never exit.
  while (true) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // EIO once the child has closed the terminal
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  std::string clean;
  for (char c : out) {
    if (c != '\r') clean += c;  // the terminal turns line feeds into CR LF
  }
  return clean;
}

TEST(HelpOnTerminal, TrueColourAtWidth50) {
  const std::string k = "\x1b[38;2;4;167;119m", h = "\x1b[38;2;51;124;160m", r = "\x1b[0m";
  // At 50 columns the first text line fits exactly: 2 of indent plus 48 characters. In the option
  // text, "HTTP" ends at column 43 and "requests" would reach 52, so it wraps.
  EXPECT_EQ(RunOnTerminal(50, "xterm-256color", "truecolor"),
            h + "USAGE:" + r + "\n" +
                "  vorla server\n"
                "\n"
                "  Start the server and keep it running until it is\n"
                "  told to stop.\n"
                "\n" +
                h + "OPTIONS:" + r + " \n" + "      " + k + "--" + r + k + "address" + r + " string\n" +
                "          The address to listen on for HTTP\n"
                "          requests from clients.\n"
                "\n"
                "  " +
                k + "-" + r + k + "v" + r + ", " + k + "--" + r + k + "verbose" + r + " bool, " + k + "$VORLA_VERBOSE" +
                r + " (default: false)\n" +
                "          Talk more.\n"
                "\n"
                "\u2014\u2014\u2014\n"
                "Run `vorla --help` for a list of global options.\n");
}

TEST(HelpOnTerminal, PaletteColoursAndNone) {
  std::string ansi256 = RunOnTerminal(80, "xterm-256color", nullptr);
  EXPECT_EQ(ansi256.rfind("\x1b[38;5;", 0), 0u) << ansi256;
  std::string dumb = RunOnTerminal(80, "dumb", nullptr);
  EXPECT_EQ(dumb.find('\x1b'), std::string::npos) << dumb;
  // The line takes 2 + 62 = 64 columns, so at width 80 the sentence that wraps at 50 stays whole.
  EXPECT_NE(dumb.find("  Start the server and keep it running until it is told to stop.\n"), std::string::npos) << dumb;
}

}  // namespace
