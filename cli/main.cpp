// imaging: the toolkit's operations on image files from the command line (see cli/command.h).
#include "cli/command.h"

int main(int argc, char** argv) {
    return cli::run_command(argc, argv);
}
