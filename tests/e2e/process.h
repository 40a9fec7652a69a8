// Runs the built programs in a clean environment and collects what they say.
#pragma once
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "test_files.h"

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// A fresh directory under the system's temporary directory, removed at the end.
struct TempDir {
    std::filesystem::path path;
    TempDir() : path(make_temp_dir("shadink-e2e-")) {}
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string operator/(const std::string& rest) const { return (path / rest).string(); }
};

inline std::vector<std::string> with(std::vector<std::string> a, std::vector<std::string> more) {
    a.insert(a.end(), more.begin(), more.end());
    return a;
}

// HOME points into the test's own directory and nothing else of the user's
// environment (the XDG variables above all) is passed on, so no run can reach
// the user's real files.
inline std::vector<std::string> clean_environment(const TempDir& dir,
                                                  const std::string& locale = "C.UTF-8") {
    return {"HOME=" + (dir / ".home"), "LC_ALL=" + locale, "PATH=/usr/bin:/bin"};
}

// The program started with exactly the environment `env`, its standard streams
// on in, out and err. Descriptors this process opened with O_CLOEXEC stay out
// of the program. The caller waits for it.
inline pid_t start_program(const std::string& program, const std::vector<std::string>& args,
                           const std::vector<std::string>& env, int in, int out, int err) {
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<std::string> env_text = env;
        std::vector<char*> envp;
        for (auto& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> argv_text = args;
        argv_text.insert(argv_text.begin(), program);
        std::vector<char*> argv;
        for (auto& a : argv_text) argv.push_back(a.data());
        argv.push_back(nullptr);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

// A status as a shell gives it: the exit code, or 128 and the signal.
inline int exit_code(int wstatus) {
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

// The program with stdin empty and its output into the directory's .out and
// .err, started now; killed at the end if it has not ended by then.
struct Background {
    pid_t pid = -1;
    Background(const std::string& program, const std::vector<std::string>& args, const TempDir& dir,
               const std::vector<std::string>& env) {
        int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        int out = open((dir / ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        int err = open((dir / ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        pid = start_program(program, args, env, in, out, err);
        close(in);
        close(out);
        close(err);
    }
    // The shadink program under the clean environment.
    Background(const std::vector<std::string>& args, const TempDir& dir)
        : Background(SHADINK_BIN, args, dir, clean_environment(dir)) {}
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    int wait() {
        int wstatus = 0;
        waitpid(pid, &wstatus, 0);
        pid = -1;
        return exit_code(wstatus);
    }
    // The status, or -1 when the program is still running after `seconds`.
    int wait_for_end(int seconds) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        int wstatus = 0;
        while (std::chrono::steady_clock::now() < end) {
            pid_t done = waitpid(pid, &wstatus, WNOHANG);
            if (done == pid) {
                pid = -1;
                return exit_code(wstatus);
            }
            poll(nullptr, 0, 20);
        }
        return -1;
    }
    ~Background() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

// A run to its end with the clean environment in `locale` and no window (SDL's
// dummy driver), more_env added; stdin is empty.
inline Outcome run_program(const std::string& program, const std::vector<std::string>& args,
                           const TempDir& dir, const std::string& locale = "C.UTF-8",
                           const std::vector<std::string>& more_env = {}) {
    std::vector<std::string> env = clean_environment(dir, locale);
    env.push_back("SDL_VIDEODRIVER=dummy");
    env.insert(env.end(), more_env.begin(), more_env.end());
    Outcome o;
    o.status = Background(program, args, dir, env).wait();
    o.out = read_whole_file(dir / ".out");
    o.err = read_whole_file(dir / ".err");
    std::filesystem::remove(dir / ".out");
    std::filesystem::remove(dir / ".err");
    return o;
}

// Everything in the directory except the collected outputs.
inline std::vector<std::string> files_under(const TempDir& dir) {
    std::vector<std::string> found;
    for (auto& e : std::filesystem::recursive_directory_iterator(dir.path)) {
        std::string name = e.path().filename().string();
        if (name == ".out" || name == ".err") continue;
        found.push_back(std::filesystem::relative(e.path(), dir.path).string());
    }
    return found;
}

// The state letter of /proc/PID/stat ('S' asleep, 'R' running; '?' when gone).
inline char process_state(pid_t pid) {
    std::string stat = read_whole_file("/proc/" + std::to_string(pid) + "/stat");
    size_t end = stat.rfind(')');
    return end == std::string::npos || end + 2 >= stat.size() ? '?' : stat[end + 2];
}

// Whether the kernel says the program catches `signal` yet.
inline bool catches(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

// Until the run has played every line it was given through feed and sleeps
// for the next.
inline void wait_until_waiting(pid_t pid, int feed) {
    int quiet = 0;
    for (int i = 0; i < 3000 && quiet < 5; ++i) {
        int unread = -1;
        ioctl(feed, FIONREAD, &unread);
        quiet = unread == 0 && process_state(pid) == 'S' ? quiet + 1 : 0;
        poll(nullptr, 0, 20);
    }
}
