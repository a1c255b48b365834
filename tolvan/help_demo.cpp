// Prints the help page of a small command tree to the process's standard
// output: the terminal test runs it under a pseudo-terminal.
#include "tolvan/command.h"

int main() {
  tolvan::Bool verbose;
  tolvan::StringValue addr;
  tolvan::Command root, server;
  root.use = "vorla";
  server.use = "server";
  server.short_help = "Start the server and keep it running until it is told to stop.";
  server.options = tolvan::OptionSet({
      {.name = "verbose",
       .description = "Talk more.",
       .flag = "verbose",
       .flag_shorthand = "v",
       .env = "VORLA_VERBOSE",
       .default_value = "false",
       .value = &verbose},
      {.name = "address",
       .description = "The address to listen on for HTTP requests from clients.",
       .flag = "address",
       .value = &addr},
  });
  root.AddSubcommands({&server});
  tolvan::Invocation inv = root.Invoke({"server", "--help"}).WithOS();
  inv.args = {"server", "--help"};
  platform::Error err = inv.Run();
  return err ? 1 : 0;
}
