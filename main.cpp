// terraform-provider-vorlad: serves the vorlad provider to Terraform.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "internal/provider/provider.h"

namespace {

void Usage(FILE* out, const char* prog) {
  std::fprintf(out,
               "Usage of %s:\n"
               "  -debug\n"
               "    \tset to true to run the provider with support for debuggers like gdb\n",
               prog);
}

// The standard flag syntax for the one boolean flag: -debug, --debug,
// -debug=true|false (and the other spellings of a boolean).
bool ParseBool(const std::string& v, bool* out) {
  if (v == "1" || v == "t" || v == "T" || v == "true" || v == "TRUE" || v == "True") {
    *out = true;
    return true;
  }
  if (v == "0" || v == "f" || v == "F" || v == "false" || v == "FALSE" || v == "False") {
    *out = false;
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const char* prog = argc > 0 ? argv[0] : "terraform-provider-vorlad";
  bool debug = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--") break;
    if (a.size() < 2 || a[0] != '-') break;  // flags end at the first non-flag
    std::string name = a.substr(a[1] == '-' ? 2 : 1);
    std::string value;
    bool has_value = false;
    if (size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      has_value = true;
    }
    if (name == "h" || name == "help") {
      Usage(stderr, prog);
      return 0;
    }
    if (name != "debug") {
      std::fprintf(stderr, "flag provided but not defined: -%s\n", name.c_str());
      Usage(stderr, prog);
      return 2;
    }
    if (has_value && !ParseBool(value, &debug)) {
      std::fprintf(stderr, "invalid boolean value %s for -debug: parse error\n", ("\"" + value + "\"").c_str());
      Usage(stderr, prog);
      return 2;
    }
    if (!has_value) debug = true;
  }

  platform::Error err = platform::tfframework::Serve(provider::New(provider::kVersion),
                                                     {.address = provider::kRegistryAddress, .debug = debug});
  if (err) {
    // One line on the standard error log, stamped as that log stamps lines.
    std::time_t now = std::time(nullptr);
    char stamp[32];
    std::strftime(stamp, sizeof(stamp), "%Y/%m/%d %H:%M:%S", std::localtime(&now));
    std::fprintf(stderr, "%s %s\n", stamp, err.Message().c_str());
    return 1;
  }
  return 0;
}
