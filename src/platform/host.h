// The host contract: what a host answers for the core, the one header a new
// host reads first. A host fills it in one file of its own, in a fixed order,
// and takes it down in reverse (hosts/linux/linux_host.cpp, hosts/web/main.cpp);
// then it calls shadink_main (app/startup.h). Nothing else of the core needs a
// host's answer. The core never includes this file.
//
// Required:
//   host_file_open_read, host_file_create, host_file_read, host_file_write,
//   host_file_sync, host_file_close, host_file_replace, host_file_remove
//                              (host_file.h) plain files of the host system
//                              under the kit's buffered files.
//   console_host_write_line    (console.h) one Shift-JIS line out to the user.
//   a SerialLine, attached with serial_attach_line (serial_line.h): the far
//   end of the tablet's port.
//     open / close             the driver is installed / taken out.
//     service                  move bytes both ways on the program's poll.
//     idle                     the program found nothing for a while: wait
//                              at most that long for the line (or return).
//   host_hooks (host_hooks.h), each may stay null where the host has no use:
//     key_poll                 bring a BIOS key byte up to date before a read.
//     display_changed          the display's mode, planes or palette changed.
//     fade_step                one step of the start-up fade: pace it.
//     attach_graphics_memory   map the graphics memory into frame_buffer
//                              before the core's first touch.
//     wait_for_input           pump the window and present, then sleep at
//                              most that long (null without a window).
//
// Optional speed switches (leaving them out changes nothing but the time):
//   host_hooks.key_poll_esc_only    key_poll has work only before ESC is read.
//   SerialLine::idle_poll_kinds     the kinds of poll that never move a byte
//                                   while nothing is to be sent.
//   SerialLine::settled             this poll would move nothing now.
// Optional watch: serial_taps (serial_line.h), the bytes and polls of the
// line as they go (the recorder of pen scripts), each null or a function.
#pragma once
#include "platform/console.h"
#include "platform/host_file.h"
#include "platform/host_hooks.h"
#include "platform/serial_line.h"
