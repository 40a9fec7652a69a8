// Paths of the Linux host: default places and directories made on demand.
#pragma once
#include <string>

// $XDG_DATA_HOME or ~/.local/share, $XDG_CONFIG_HOME or ~/.config; "" when
// neither the variable nor HOME gives an absolute path.
std::string xdg_data_home();
std::string xdg_config_home();

// The directory part of a path ("." when it has none).
std::string parent_directory(const std::string& path);
// Creates the directory and any missing parents; false with the reason.
bool make_directories(const std::string& dir, std::string& reason);
// True when dir exists as a directory, or is missing and could be made: its
// nearest existing ancestor is a directory we may write in. Else the reason.
bool directory_usable(const std::string& dir, std::string& reason);
// True when a file could be written at path without making anything yet: an
// existing file we may write, or a missing one in a directory we may write in.
// Else the reason.
bool file_creatable(const std::string& path, std::string& reason);

// A temporary file that a settings save, an export or the making of a graphics
// memory file left when it was cut off: a regular file (not a link) that no
// process holds locked, since each of them keeps its temporary file locked
// while it writes it. Such a file at path is removed; false when path is
// something else or another run is writing it now.
bool remove_abandoned_file(const std::string& path);
// The same for each file in dir named prefix and then tail more characters.
void remove_abandoned_files(const std::string& dir, const std::string& prefix, size_t tail);
// Locks a temporary file being written, for remove_abandoned_file to see.
void hold_while_written(int fd);
