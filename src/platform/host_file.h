// Plain files of the host system, under the kit's buffered files.
#pragma once
#include <cstdint>

int host_file_open_read(const char* path); // -1 on failure
int host_file_create(const char* path);    // truncates; -1 on failure
// Bytes read (0 at the end), or -1 on an error.
int32_t host_file_read(int fd, uint8_t* bytes, uint16_t size);
bool host_file_write(int fd, const uint8_t* bytes, uint16_t size);
bool host_file_sync(int fd);
bool host_file_close(int fd);
bool host_file_replace(const char* from, const char* to);
void host_file_remove(const char* path);
