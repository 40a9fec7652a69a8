/*
 * Buffers bytes between the program and a single host file, using memory the caller lends. Opening
 * goes through take, which starts from a fresh state; reads refill the buffer when it runs dry,
 * and writes collect in it until it is full, flushed, replaced or closed. Both directions share
 * the buffer and its fill count, so the writing flag decides which calls are accepted. A failed
 * write marks the file until it is closed.
 */
#include "platform/bfile.h"

#include "platform/host_file.h"

namespace {

constexpr BFile only_handle = 5; // what MS-DOS gives the first file of a program

struct OpenFile {
    int fd = -1;
    bool writing = false;
    bool failed = false;
    uint16_t filled = 0; // bytes in the buffer: read ahead, or waiting to go out
    uint16_t next = 0;   // next byte to hand out when reading
};

OpenFile file;
uint8_t* buffer;
uint16_t buffer_size;

bool is_open(BFile handle) {
    return handle == only_handle && file.fd >= 0;
}

bool send(const uint8_t* bytes, uint16_t size) {
    if (size == 0) return !file.failed;
    if (!host_file_write(file.fd, bytes, size)) file.failed = true;
    return !file.failed;
}

bool send_buffer() {
    uint16_t size = file.filled;
    // The count is cleared before sending, so the bytes of a failed write are dropped, not sent
    // again.
    file.filled = 0;
    return send(buffer, size);
}

BFile take(int fd, bool writing) {
    if (fd < 0) return -1;
    file = OpenFile{};
    file.fd = fd;
    file.writing = writing;
    return only_handle;
}

} // namespace

BFile bfile_open_read(const char* path) {
    if (file.fd >= 0) return -1;
    return take(host_file_open_read(path), false);
}

BFile bfile_create(const char* path) {
    if (file.fd >= 0) return -1;
    return take(host_file_create(path), true);
}

void bfile_set_buffer(uint8_t* new_buffer, uint16_t size) {
    // Bytes waiting in the old buffer go out first; a read-ahead is given up
    // only at a byte boundary, which the program never crosses.
    if (file.fd >= 0 && file.writing) send_buffer();
    file.filled = file.next = 0;
    // A size of 0 and a null buffer both end as size 0, which the byte calls take as unbuffered.
    buffer = size ? new_buffer : nullptr;
    buffer_size = buffer ? size : 0;
}

int16_t bfile_get_byte(BFile handle) {
    if (!is_open(handle) || file.writing) return -1;
    if (buffer_size == 0) {
        uint8_t byte = 0;
        return host_file_read(file.fd, &byte, 1) == 1 ? int16_t(byte) : int16_t(-1);
    }
    if (file.next >= file.filled) {
        int32_t got = host_file_read(file.fd, buffer, buffer_size);
        file.filled = got > 0 ? uint16_t(got) : 0;
        file.next = 0;
        if (file.filled == 0) return -1;
    }
    return buffer[file.next++];
}

int16_t bfile_get_word(BFile handle) {
    int16_t low = bfile_get_byte(handle);
    int16_t high = bfile_get_byte(handle);
    // With 0x34 as the last byte of the file, high is -1 and the result is 0xFF34; with both bytes
    // missing it is -1, the same as a stored 0xFFFF.
    return int16_t(uint16_t(low & 0xFF) | uint16_t(high << 8));
}

bool bfile_put_byte(BFile handle, uint8_t byte) {
    if (!is_open(handle) || !file.writing) return false;
    if (buffer_size == 0) return send(&byte, 1);
    // A full buffer goes out only when another byte arrives, so a failure can surface at a later
    // put, flush or close.
    if (file.filled == buffer_size) send_buffer();
    buffer[file.filled++] = byte;
    return !file.failed;
}

bool bfile_put_word(BFile handle, uint16_t word) {
    bool low = bfile_put_byte(handle, uint8_t(word & 0xFF));
    bool high = bfile_put_byte(handle, uint8_t(word >> 8));
    return low && high;
}

bool bfile_put_block(BFile handle, const void* bytes, uint16_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    bool ok = true;
    // The put stands before ok, so the remaining bytes are still tried after a failure.
    for (uint16_t i = 0; i < size; ++i) ok = bfile_put_byte(handle, p[i]) && ok;
    return ok;
}

bool bfile_flush(BFile handle) {
    if (!is_open(handle)) return false;
    if (!file.writing) return true;
    send_buffer();
    if (!file.failed && !host_file_sync(file.fd)) file.failed = true;
    return !file.failed;
}

bool bfile_close(BFile handle) {
    if (!is_open(handle)) return false;
    if (file.writing) send_buffer();
    // The close stands first in the test, so it is still called when a write has failed.
    bool ok = host_file_close(file.fd) && !file.failed;
    file = OpenFile{};
    return ok;
}

bool bfile_replace(const char* from, const char* to) {
    return host_file_replace(from, to);
}

void bfile_remove(const char* path) {
    host_file_remove(path);
}

void reset_bfile() {
    if (file.fd >= 0) host_file_close(file.fd);
    file = OpenFile{};
    buffer = nullptr;
    buffer_size = 0;
}
