// Ending on a signal (see signals.h).
#include "cli/signals.h"

#include <signal.h>

#include "imaging/io.h"

namespace cli {
namespace {

// Async-signal-safe throughout: the file layer's cleanup only unlinks names from a fixed table;
// then the signal is raised again with its default action, so the command ends as killed by it.
extern "C" void end_on_signal(int signal_number) {
    imaging::remove_unfinished_saves();
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal_number);
}

}  // namespace

void remove_temporaries_on_signals() {
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old = {};
        if (sigaction(signal_number, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        struct sigaction action = {};
        action.sa_handler = end_on_signal;
        sigemptyset(&action.sa_mask);
        sigaction(signal_number, &action, nullptr);
    }
}

}  // namespace cli
