// Runs a program as a child process and captures what it wrote on standard output and standard
// error and how it ended: the test-support helper of the command-line tests.
#ifndef TESTS_CLI_RUN_COMMAND_H
#define TESTS_CLI_RUN_COMMAND_H

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

namespace test_support {

struct CommandResult {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string out;  // everything written on standard output
    std::string err;  // everything written on standard error
};

// Runs argv[0] (a path) with argv, feeding `input` on standard input (closed after it), in
// directory `cwd` when not empty. Standard input, output and error are pipes.
inline CommandResult run_command(const std::vector<std::string>& argv,
                                 const std::string& input = std::string(),
                                 const std::string& cwd = std::string()) {
    CommandResult result;
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return result;
    const pid_t pid = fork();
    if (pid < 0) return result;
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    std::signal(SIGPIPE, SIG_IGN);
    fcntl(in[1], F_SETFL, O_NONBLOCK);
    std::size_t fed = 0;
    if (input.empty()) {
        close(in[1]);
        in[1] = -1;
    }
    bool out_open = true, err_open = true;
    char buffer[65536];
    while (out_open || err_open || in[1] >= 0) {
        pollfd fds[3];
        int n = 0;
        if (out_open) fds[n++] = {out[0], POLLIN, 0};
        if (err_open) fds[n++] = {err[0], POLLIN, 0};
        if (in[1] >= 0) fds[n++] = {in[1], POLLOUT, 0};
        if (poll(fds, nfds_t(n), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == in[1]) {
                const ssize_t w = write(in[1], input.data() + fed, input.size() - fed);
                if (w > 0) fed += std::size_t(w);
                if (w < 0 && errno != EAGAIN && errno != EINTR) fed = input.size();
                if (fed >= input.size()) {
                    close(in[1]);
                    in[1] = -1;
                }
                continue;
            }
            const ssize_t r = read(fds[i].fd, buffer, sizeof buffer);
            if (r > 0) {
                (fds[i].fd == out[0] ? result.out : result.err).append(buffer, std::size_t(r));
            } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
                if (fds[i].fd == out[0])
                    out_open = false;
                else
                    err_open = false;
            }
        }
    }
    close(out[0]);
    close(err[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace test_support

#endif  // TESTS_CLI_RUN_COMMAND_H
