// Ending on a signal: SIGINT, SIGTERM and SIGHUP remove the temporary file of a save in progress
// (the file layer keeps their names where a signal handler can reach them) and then end the
// command as the signal would have.
#ifndef CLI_SIGNALS_H
#define CLI_SIGNALS_H

namespace cli {

// Installs the handlers; signals the caller ignores stay ignored.
void remove_temporaries_on_signals();

}  // namespace cli

#endif  // CLI_SIGNALS_H
