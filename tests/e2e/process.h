// Runs the built programs in a clean environment and collects what they say.
#pragma once
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string read_whole_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A fresh directory under the system's temporary directory, removed at the end.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "shadink-e2e-XXXXXX");
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back(0);
        path = mkdtemp(name.data());
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string operator/(const std::string& rest) const { return (path / rest).string(); }
};

// HOME points into the test's own directory and the XDG variables are unset,
// so no run can reach the user's real files. stdin is empty.
inline Outcome run_program(const std::string& program, const std::vector<std::string>& args,
                           const TempDir& dir, const std::string& locale = "C.UTF-8",
                           const std::vector<std::string>& more_env = {}) {
    std::string out_path = dir / ".out", err_path = dir / ".err";
    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::string home = "HOME=" + (dir / ".home");
        std::string lc = "LC_ALL=" + locale;
        std::vector<std::string> env_text = {home, lc, "PATH=/usr/bin:/bin",
                                             "SDL_VIDEODRIVER=dummy"};
        env_text.insert(env_text.end(), more_env.begin(), more_env.end());
        std::vector<char*> env;
        for (auto& e : env_text) env.push_back(e.data());
        env.push_back(nullptr);
        std::vector<std::string> argv_text = args;
        argv_text.insert(argv_text.begin(), program);
        std::vector<char*> argv;
        for (auto& a : argv_text) argv.push_back(a.data());
        argv.push_back(nullptr);
        execve(program.c_str(), argv.data(), env.data());
        _exit(127);
    }
    Outcome o;
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    o.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    o.out = read_whole_file(out_path);
    o.err = read_whole_file(err_path);
    std::filesystem::remove(out_path);
    std::filesystem::remove(err_path);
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
