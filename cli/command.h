// The imaging command: reads the options, then runs help, a batch or one chain.
#ifndef CLI_COMMAND_H
#define CLI_COMMAND_H

namespace cli {

// The whole program; returns its exit status (0, 1 refused, 2 usage error).
int run_command(int argc, char** argv);

}  // namespace cli

#endif  // CLI_COMMAND_H
