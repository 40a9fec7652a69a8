/*
 * Works out when a recording's frames fall due and takes them while it replays. A first reading
 * finds the length and whether moments are milliseconds or reports; recording_clock turns that
 * into a clock, and ReplayFrames checks each item against it before the item plays. The clock and
 * the timed flag must agree on the unit.
 */
#include "replay_frames.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "platform/bios.h"
#include "screen/frame_buffer.h"
#include "screen/overlays.h"
#include "shared/pen_script.h"

int read_recording_facts(const std::string& path, RecordingFacts& facts, std::string& error) {
    facts = RecordingFacts{};
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        error = path + ": " + std::strerror(errno);
        return 69;
    }
    if (!S_ISREG(st.st_mode)) {
        error = path + ": not a file (a recording is read twice)";
        return 69;
    }
    PenScriptReader reader;
    if (int status = reader.open(path, error)) return status;
    PenItem item;
    int64_t waited = 0, last_moment = 0;
    bool args_seen = false;
    for (;;) {
        PenRead r = reader.next(item);
        if (r == PenRead::end) break;
        if (r != PenRead::item) {
            error = reader.error();
            return reader.error_status() ? reader.error_status() : 64;
        }
        if (item.kind == PenItemKind::bytes) {
            ++facts.reports;
            // Waits after the last report do not lengthen the film: wait 20, report, wait 30,
            // report, wait 500 ends at 50.
            last_moment = waited;
        } else if (item.kind == PenItemKind::wait) {
            waited += item.wait_ms;
            facts.timed = true;
        } else if (item.kind == PenItemKind::args && !args_seen) {
            args_seen = true;
            std::string arg;
            // Each argument ends at its zero byte, so an empty one is kept.
            for (uint8_t b : item.bytes) {
                if (b != 0) {
                    arg.push_back(char(b));
                    continue;
                }
                facts.args.push_back(arg);
                arg.clear();
            }
        } else if (item.kind == PenItemKind::settings && !facts.has_settings) {
            facts.has_settings = true;
            facts.settings = item.bytes;
        }
    }
    facts.end = facts.timed ? last_moment : facts.reports;
    return 0;
}

// Ten seconds make 300 frames, 75 of them held; twenty make 600, with 90 held. Unfitted and timed,
// an end at 100 ms puts the last painting frame, number 3, exactly there. Call this before
// facts.timed is handed to ReplayFrames, as it may clear it.
FrameClock recording_clock(int64_t length, int64_t every, RecordingFacts& facts) {
    if (every > 0) facts.timed = false; // counted by reports
    if (!facts.timed) facts.end = facts.reports;
    if (length > 0) {
        int64_t frames = length * video_fps;
        return frame_clock_fitted(facts.end, frames, held_frames_for(frames));
    }
    const int64_t held = 3 * video_fps;
    if (facts.timed) return frame_clock_paced(1000, video_fps, facts.end, held);
    return frame_clock_paced(every > 0 ? every : 1, 1, facts.end, held);
}

ReplayFrames::ReplayFrames(const FrameClock& clock, bool timed, FrameSink& sink)
    : clock(clock), timed(timed), sink(sink), picture(page_bytes) {}

// The first failure sticks: its status and line are kept, and no later frame reaches the sink.
void ReplayFrames::take_frame() {
    if (failed) return;
    copy_picture_under_overlays(picture.data());
    failed = sink.frame(picture.data(), failure);
    // The frames cannot be used: the run ends as if ESC were held.
    if (failed) hold_esc_for_polls(1000);
    ++clock.next;
}

void ReplayFrames::item(const PenItem& item) {
    if (item.kind == PenItemKind::wait) {
        waited += item.wait_ms;
    } else if (item.kind == PenItemKind::bytes) {
        // Reports count from 1, so frame 0 comes before the first. A frame exactly on a report's
        // moment waits, and so shows that report; a first report after 1000 ms at 30 frames a
        // second takes frames 0 to 29 at once.
        const int64_t moment = timed ? waited : reports + 1;
        while (!failed && clock.due_before(moment)) take_frame();
        ++reports;
    }
}

void ReplayFrames::finish() {
    while (!failed && clock.next < clock.total()) take_frame();
}
