/*
 * Finds the default directories, makes directories, tells beforehand whether a place could be
 * written, and clears away leftover temporary files. directory_usable and file_creatable only
 * look, so they can run before anything may be made. The clean-up rests on flock:
 * hold_while_written locks a file while it is written, and remove_abandoned_file takes a file it
 * can lock itself as left over.
 */
#include "linux/host_paths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string base_dir(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    // Relative values are to be ignored, as the XDG rules say.
    if (value && value[0] == '/') return value;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/" + fallback;
    return "";
}

// A lone "/" is kept. Without this, the parent of "a/b/" would come out as "a/b".
std::string strip_trailing_slashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

} // namespace

std::string xdg_data_home() {
    return base_dir("XDG_DATA_HOME", ".local/share");
}
std::string xdg_config_home() {
    return base_dir("XDG_CONFIG_HOME", ".config");
}

// "a/b/" gives "a", "/a" gives "/" and "a" gives ".". "/" and "." give themselves, which is how
// the climbs below know they are at the top.
std::string parent_directory(const std::string& path) {
    std::string p = strip_trailing_slashes(path);
    size_t slash = p.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return p.substr(0, slash);
}

// Climbs by recursion to the nearest existing directory and makes the missing ones on the way
// back: with only /a there, /a/b/c makes /a/b first.
bool make_directories(const std::string& dir, std::string& reason) {
    std::string d = strip_trailing_slashes(dir);
    struct stat st;
    if (stat(d.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        reason = "not a directory";
        return false;
    }
    std::string parent = parent_directory(d);
    if (parent != d && !make_directories(parent, reason)) return false;
    // Another run may have made the directory since stat looked, so EEXIST is no failure.
    if (mkdir(d.c_str(), 0777) != 0 && errno != EEXIST) {
        reason = std::strerror(errno);
        return false;
    }
    return true;
}

bool directory_usable(const std::string& dir, std::string& reason) {
    std::string d = strip_trailing_slashes(dir);
    struct stat st;
    if (stat(d.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        reason = "not a directory";
        return false;
    }
    // Only ENOENT means that the directory could still be made; other errors are reported at once.
    if (errno != ENOENT) {
        reason = std::strerror(errno);
        return false;
    }
    std::string ancestor = d;
    for (;;) {
        std::string up = parent_directory(ancestor);
        if (up == ancestor) break;
        ancestor = up;
        if (stat(ancestor.c_str(), &st) == 0) break;
        if (errno != ENOENT) {
            reason = std::strerror(errno);
            return false;
        }
    }
    if (!S_ISDIR(st.st_mode)) {
        reason = ancestor + " is not a directory";
        return false;
    }
    // Making an entry takes both write and search permission, and only in this ancestor, as
    // everything below it would be new.
    if (access(ancestor.c_str(), W_OK | X_OK) != 0) {
        reason = "cannot be created in " + ancestor + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Unlike directory_usable, this does not climb: the file's own directory must already exist.
bool file_creatable(const std::string& path, std::string& reason) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            reason = std::strerror(EISDIR);
            return false;
        }
        if (access(path.c_str(), W_OK) != 0) {
            reason = std::strerror(errno);
            return false;
        }
        return true;
    }
    if (errno != ENOENT) {
        reason = std::strerror(errno);
        return false;
    }
    std::string dir = parent_directory(path);
    if (stat(dir.c_str(), &st) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        reason = std::strerror(ENOTDIR);
        return false;
    }
    if (access(dir.c_str(), W_OK | X_OK) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    return true;
}

bool remove_abandoned_file(const std::string& path) {
    struct stat named, opened;
    if (lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return false;
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    // The name could have been given to another file between lstat and open; equal device and
    // inode numbers show that it was not. The lock comes last, so only a matching file is ever
    // locked.
    bool abandoned = fstat(fd, &opened) == 0 && opened.st_dev == named.st_dev &&
                     opened.st_ino == named.st_ino && flock(fd, LOCK_EX | LOCK_NB) == 0;
    // Still locked by us, so no new writer can have taken the name meanwhile.
    if (abandoned) abandoned = unlink(path.c_str()) == 0;
    close(fd);
    return abandoned;
}

void remove_abandoned_files(const std::string& dir, const std::string& prefix, size_t tail) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (const dirent* entry = readdir(d)) {
        const std::string name = entry->d_name;
        // The length must fit exactly: prefix "x." with tail 6 takes x.abc123 but not x.abc1234.
        if (name.size() == prefix.size() + tail && name.compare(0, prefix.size(), prefix) == 0)
            remove_abandoned_file((dir == "/" ? "" : dir) + "/" + name);
    }
    closedir(d);
}

// The lock goes when the open file is closed, also when its process dies, so a writer must keep fd
// open until it is done.
void hold_while_written(int fd) {
    flock(fd, LOCK_EX | LOCK_NB);
}
