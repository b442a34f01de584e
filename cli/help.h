// Help from the operation table: the overview of `imaging --help`, the page of `imaging help OP`,
// the one-line synopsis of an operation and the nearest-name suggestion for a mistyped word.
#ifndef CLI_HELP_H
#define CLI_HELP_H

#include <cstdio>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/operations.h"

namespace cli {

// "usage: rescale SIZE [FILTER]"
std::string usage_line(const Operation& op);
// The whole overview: synopsis, options, operations by group with one line each.
void print_overview(std::FILE* out);
// The short reminder printed after a usage error.
void print_try_help(std::FILE* out);
// An operation's page: synopsis, what it does, each argument with its range, the example.
void print_operation_help(std::FILE* out, const Operation& op);
// The operation name nearest to word (edit distance, prefix), or empty when none is near.
std::string nearest_operation(const std::string& word);
// The closest of the candidates, or empty.
std::string nearest_word(const std::string& word, const std::vector<std::string>& candidates);
// A usage error for a word that names no operation, with the suggestion.
Failure unknown_operation(const std::string& word);
// Prints "imaging: MESSAGE" on standard error (with the pointer to help after a usage error)
// and returns the failure's exit status.
int report(const Failure& failure);

}  // namespace cli

#endif  // CLI_HELP_H
