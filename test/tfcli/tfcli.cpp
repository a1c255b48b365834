/*
 * Runs the terraform binary in a scratch directory and captures what it prints. Workdir creates
 * the directory, writes the configuration files into it and removes it at the end; its Run builds
 * a Command and passes it to Exec, which forks, collects both output streams under a time limit
 * and reaps the child. WriteCliConfig should come before Run, since Run points terraform at the
 * cli.tfrc it writes. The remaining functions quote and split arguments and search output for
 * provider faults.
 */
#include "test/tfcli/tfcli.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>

extern "C" char** environ;

namespace tfcli {

namespace fs = std::filesystem;

std::string FindTerraform() {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  std::stringstream ss(path);
  std::string dir;
  while (std::getline(ss, dir, ':')) {
    if (dir.empty()) continue;
    std::string p = dir + "/terraform";
    if (access(p.c_str(), X_OK) == 0) return p;
  }
  return {};
}

namespace {

// Inherited variables named in cmd.env are skipped whether they are to be set or removed, so no
// name appears twice; an empty optional is then simply not added back. The prefix filter touches
// inherited variables only, so a TF_ name in cmd.env survives it.
std::vector<std::string> BuildEnv(const Command& cmd) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    std::string name = kv.substr(0, kv.find('='));
    if (cmd.drop_terraform_env && (name.rfind("TF_", 0) == 0 || name.rfind("CHECKPOINT_", 0) == 0)) continue;
    if (cmd.env.count(name)) continue;
    env.push_back(std::move(kv));
  }
  for (const auto& [k, v] : cmd.env) {
    if (v) env.push_back(k + "=" + *v);
  }
  return env;
}

}  // namespace

Output Exec(const Command& cmd) {
  Output r;
  if (cmd.argv.empty()) return r;
  std::vector<std::string> env = BuildEnv(cmd);
  std::vector<std::string> argv = cmd.argv;
  // These pointers refer into argv and env, which must stay unchanged until execve. Building them
  // before the fork leaves the child with system calls only.
  std::vector<char*> cargv, cenv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  for (auto& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  std::string dir = cmd.dir.string();

  int out[2], err[2];
  // The copies that dup2 makes on 1 and 2 lose the close-on-exec flag, while the original pipe
  // ends vanish at execve.
  if (pipe2(out, O_CLOEXEC) != 0) return r;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return r;
  }
  pid_t pid = fork();
  if (pid == 0) {
    // Its own process group, so a time-out takes the providers with it.
    setpgid(0, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(127);
    // execve does not search PATH, and a relative argv[0] is resolved after the chdir. A failure
    // of either call shows up as status 127, not -1.
    execve(cargv[0], cargv.data(), cenv.data());
    _exit(127);
  }
  // The parent must drop its write ends, or the reads below would never reach end of file.
  close(out[1]);
  close(err[1]);
  if (pid < 0) {
    close(out[0]);
    close(err[0]);
    return r;
  }
  setpgid(pid, pid);  // either side may get there first
  auto end = std::chrono::steady_clock::now() + cmd.limit;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open_fds = 2;
  while (open_fds > 0) {
    // The time left is computed anew on each round, so steady output cannot extend the limit.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      // A negative pid addresses the whole process group; the second call reaches the child itself
      // if the group was not set up.
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      r.timed_out = true;
      r.output += "\n[test: terraform timed out]";
      break;
    }
    int n = poll(fds, 2, static_cast<int>(left.count()));
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[8192];
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      if (got <= 0) {
        if (got < 0 && errno == EINTR) continue;
        close(fds[i].fd);
        // poll ignores negative descriptors, so a finished stream stays in the array without
        // waking the loop.
        fds[i].fd = -1;
        --open_fds;
        continue;
      }
      r.output.append(buf, static_cast<size_t>(got));
      (i == 0 ? r.stdout_text : r.stderr_text).append(buf, static_cast<size_t>(got));
    }
  }
  for (pollfd& p : fds) {
    if (p.fd >= 0) close(p.fd);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // An exit with code 2 gives 2; death by a signal or a time-out gives -1.
  r.status = !r.timed_out && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// in_word records that an argument has begun even if it is still empty, so '' yields an empty
// argument while repeated blanks yield none. For example, -var 'a=b c' gives "-var" and "a=b c".
// An unclosed quote runs to the end of the line, and a backslash at the very end is kept as text.
std::vector<std::string> SplitArgs(const std::string& line) {
  std::vector<std::string> out;
  std::string cur;
  bool in_word = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\'') {
      size_t close_at = line.find('\'', i + 1);
      if (close_at == std::string::npos) close_at = line.size();
      cur.append(line, i + 1, close_at - i - 1);
      i = close_at;
      in_word = true;
    } else if (c == '\\' && i + 1 < line.size()) {
      cur += line[++i];
      in_word = true;
    } else if (c == ' ' || c == '\t' || c == '\n') {
      if (in_word) out.push_back(std::move(cur));
      cur.clear();
      in_word = false;
    } else {
      cur += c;
      in_word = true;
    }
  }
  if (in_word) out.push_back(std::move(cur));
  return out;
}

std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  // A quote cannot be escaped inside single quotes, so it closes them, adds \' and reopens them:
  // it's becomes 'it'\''s', which SplitArgs joins back into one word.
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string RequiredProviders(const std::string& name, const std::string& source) {
  return "terraform {\n  required_providers {\n    " + name + " = { source = \"" + source + "\" }\n  }\n}\n";
}

const std::vector<std::string>& ProviderFaultTexts() {
  static const std::vector<std::string> texts = {"Provider produced inconsistent result",
                                                 "Provider produced invalid plan", "inconsistent final plan",
                                                 "Provider produced null object"};
  return texts;
}

// The order of the list decides, not the position in the output, when several texts occur.
std::string FindProviderFault(const std::string& output) {
  for (const std::string& t : ProviderFaultTexts()) {
    if (output.find(t) != std::string::npos) return t;
  }
  return {};
}

Workdir::Workdir(const std::string& prefix) {
  std::string tmpl = prefix + "XXXXXX";
  // mkdtemp fills in the X characters in place. On failure dir_ stays empty, ok() is false and the
  // destructor removes nothing.
  if (mkdtemp(tmpl.data()) != nullptr) dir_ = tmpl;
}

Workdir::~Workdir() {
  if (dir_.empty() || keep_) return;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

void Workdir::WriteCliConfig(const std::string& address, const fs::path& plugin_dir) {
  WriteFile(dir_ / "cli.tfrc", "provider_installation {\n  dev_overrides {\n    \"" + address + "\" = \"" +
                                   plugin_dir.string() + "\"\n  }\n  direct {}\n}\n");
}

void Workdir::WriteMain(const std::string& text) const { WriteFile(dir_ / "main.tf", text); }

Output Workdir::Run(std::vector<std::string> args, const EnvChanges& extra) const {
  Command cmd;
  cmd.argv.push_back(FindTerraform());
  cmd.argv.insert(cmd.argv.end(), args.begin(), args.end());
  if (std::find(args.begin(), args.end(), "-no-color") == args.end()) cmd.argv.push_back("-no-color");
  cmd.dir = dir_;
  cmd.drop_terraform_env = true;
  cmd.env = env_;
  // These settings replace equal names from env_, and extra is applied after them, so only extra
  // can override them.
  cmd.env["TF_CLI_CONFIG_FILE"] = (dir_ / "cli.tfrc").string();
  cmd.env["CHECKPOINT_DISABLE"] = "1";
  cmd.env["TF_IN_AUTOMATION"] = "1";
  for (const auto& [k, v] : extra) cmd.env[k] = v;
  Output r = Exec(cmd);
  transcript_ += r.output;
  return r;
}

}  // namespace tfcli
