// Batches: `imaging batch OUTDIR INPUT... -- CHAIN` runs one chain on many files, one at a time
// with each operation on all threads, or --jobs N files at once sharing the threads.
// Every file is tried; each failure is reported with its reason; progress goes to standard
// error (a bar on a terminal, a line per file otherwise).
#ifndef CLI_BATCH_H
#define CLI_BATCH_H

#include <string>
#include <vector>

#include "cli/options.h"

namespace cli {

// words[0] is "batch". Returns the exit status: 0 all written, 1 any file failed or a refusal,
// 2 a usage error.
int run_batch(const Options& options, const std::vector<std::string>& words);

}  // namespace cli

#endif  // CLI_BATCH_H
