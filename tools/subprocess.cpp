/*
 * Runs a program with its stdin and stdout on pipes and collects what it prints; on Windows it
 * always returns nothing. Elsewhere run_program makes both pipes, spawns the child, closes the
 * child's ends in this process, then writes and reads in a single poll loop before it waits for
 * the exit status. Which process holds which pipe end matters throughout, since a reader sees the
 * end of the data only once every copy of the write end is closed.
 */
#include "subprocess.h"

#ifdef _WIN32

namespace tf {

// Not implemented on Windows: callers fall back as when the program is
// missing (a built-in configuration, no rustfmt).
std::optional<std::string> run_program(const std::vector<std::string>&, std::string_view) { return std::nullopt; }

}  // namespace tf

#else

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tf {

namespace {

// Has no destructor: run_program must close the ends on every way out.
struct Pipe {
    int read = -1, write = -1;
    bool open() {
        int fds[2];
        if (::pipe(fds) != 0) return false;
        read = fds[0];
        write = fds[1];
        return true;
    }
};

// Resetting to -1 makes a second call harmless, which run_program relies on after exchange() has
// closed the input.
void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Writing to a program that has stopped reading must fail, not kill us.
class IgnoreSigpipe {
public:
    // The signal's disposition belongs to the whole process, so the previous one is kept and put
    // back by the destructor.
    IgnoreSigpipe() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGPIPE, &ignore, &previous_);
    }
    ~IgnoreSigpipe() { ::sigaction(SIGPIPE, &previous_, nullptr); }

private:
    struct sigaction previous_ {};
};

std::optional<pid_t> spawn(const std::vector<std::string>& argv, const Pipe& in, const Pipe& out) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return std::nullopt;
    posix_spawn_file_actions_adddup2(&actions, in.read, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write, 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Runs in the child after the dup2 calls above, which need these descriptors. A copy of
    // in.write left open there would keep the child from ever seeing the end of its input.
    for (int fd : {in.read, in.write, out.read, out.write}) posix_spawn_file_actions_addclose(&actions, fd);
    pid_t pid = 0;
    int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number instead of setting errno. A failed exec may also show
    // up as exit status 127, which run_program turns into nothing as well.
    if (failed != 0) return std::nullopt;
    return pid;
}

// Feeds `input` and drains the output together, so that neither side
// waits on a full pipe.
void exchange(int& to_child, int from_child, std::string_view input, std::string& output) {
    if (input.empty()) close_fd(to_child);
    // POLLOUT promises only some room. A blocking write of a long input could stall while the
    // child itself waits for its output to be read.
    if (to_child >= 0) ::fcntl(to_child, F_SETFL, ::fcntl(to_child, F_GETFL) | O_NONBLOCK);
    size_t written = 0;
    char buffer[65536];
    while (from_child >= 0) {
        struct pollfd fds[2] = {{from_child, POLLIN, 0}, {to_child, POLLOUT, 0}};
        int n = ::poll(fds, to_child >= 0 ? 2 : 1, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (to_child >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t w = ::write(to_child, input.data() + written, input.size() - written);
            if (w > 0) written += static_cast<size_t>(w);
            // A child that stops reading early is no failure here: the input is closed and its
            // output still read.
            if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) close_fd(to_child);
        }
        if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
            ssize_t r = ::read(from_child, buffer, sizeof buffer);
            if (r > 0) {
                output.append(buffer, static_cast<size_t>(r));
            } else if (r == 0 || errno != EINTR) {
                break;
            }
        }
    }
    close_fd(to_child);
}

}  // namespace

std::optional<std::string> run_program(const std::vector<std::string>& argv, std::string_view input) {
    if (argv.empty()) return std::nullopt;
    IgnoreSigpipe ignore_sigpipe;
    Pipe in, out;
    if (!in.open()) return std::nullopt;
    if (!out.open()) {
        close_fd(in.read);
        close_fd(in.write);
        return std::nullopt;
    }
    std::optional<pid_t> pid = spawn(argv, in, out);
    // With out.write still open here, the read loop would never reach the end of the output.
    close_fd(in.read);
    close_fd(out.write);
    std::string output;
    if (pid) exchange(in.write, out.read, input, output);
    // Closed before the wait, so that a child still busy with either pipe does not block on this
    // process.
    close_fd(in.write);
    close_fd(out.read);
    if (!pid) return std::nullopt;
    int status = 0;
    while (::waitpid(*pid, &status, 0) < 0) {
        if (errno != EINTR) return std::nullopt;
    }
    // A child killed by a signal fails WIFEXITED; whatever it had printed is dropped.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return output;
}

}  // namespace tf

#endif
