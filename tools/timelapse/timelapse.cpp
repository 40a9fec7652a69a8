/*
 * Makes a film file from either a recording or the kept history. The request is checked and its
 * moments are counted before the output is opened; a clock then sets the number of frames, and the
 * replay or the history pushes them through FilmSink into the encoder. A status other than 0 from
 * the sink travels back through the source, and the film is then abandoned instead of finished.
 */
#include "timelapse.h"

#include <chrono>
#include <csignal>
#include <cstdio>

#include "history_frames.h"
#include "linux/linux_host.h"
#include "recording_replay.h"
#include "shared/safe_text.h"
#include "video_out.h"

namespace {

// A stop signal while the film is made: it is given up, and nothing of it left.
volatile std::sig_atomic_t stop_signalled = 0;
// Only a flag is set, since little else may be done inside a signal handler; the work notices it
// at the next frame.
void on_stop_signal(int) {
    stop_signalled = 1;
}
bool stopped() {
    return stop_signalled || linux_host_stop_signalled();
}

// Hands the status back so that a caller can print and return in one statement.
int fail(int status, const std::string& line) {
    std::fprintf(stderr, "shadink-vram: %s\n", safe_excerpt(line, 400).c_str());
    return status;
}

// Each frame to the encoder as it comes; on a terminal, how far it is.
class FilmSink : public FrameSink {
  public:
    FilmSink(VideoOut& film, int64_t frames, bool bar) : film(film), frames(frames), bar(bar) {}
    // The signal is looked at before the frame is encoded, so a stop takes effect within one
    // frame. 130 is the shell's number for an interrupt (128 + 2), used here for all the stop
    // signals.
    int frame(const uint8_t* picture, std::string& error) override {
        if (stopped()) {
            error = "stopped by a signal; no film is left";
            return 130;
        }
        if (int status = film.frame(picture, error)) return status;
        ++done;
        if (bar) show();
        return 0;
    }
    // Leaves the bar's line, so that an error printed next starts on its own.
    void end() {
        if (bar && shown) std::fputs("\n", stderr);
    }

  private:
    void show() {
        auto now = std::chrono::steady_clock::now();
        // The first and last frames are always drawn, those between at most ten times a second.
        // Testing shown first keeps the unset last out of the sum.
        if (shown && done < frames && now - last < std::chrono::milliseconds(100)) return;
        last = now;
        shown = true;
        double spent = std::chrono::duration<double>(now - started).count();
        // Assumes the rest goes at the pace so far: 150 of 600 frames in 6 seconds leaves 18
        // seconds, and fills 7 of the bar's 30 places.
        int64_t left = done > 0 ? int64_t(spent * double(frames - done) / double(done) + 0.5) : 0;
        constexpr int width = 30;
        int filled = frames > 0 ? int(done * width / frames) : width;
        char line[160];
        std::snprintf(line, sizeof line, "\r[%.*s%.*s] %lld/%lld frames, %lld:%02lld left", filled,
                      "##############################", width - filled,
                      "                              ", (long long)done, (long long)frames,
                      (long long)(left / 60), (long long)(left % 60));
        std::fputs(line, stderr);
        std::fflush(stderr);
    }

    VideoOut& film;
    int64_t frames, done = 0;
    bool bar, shown = false;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now(), last;
};

} // namespace

int make_timelapse(const TimelapseRequest& r) {
    VideoFormat format;
    if (!video_format_for(r.out, format))
        return fail(64, r.out + ": which film? the name ends in .mp4, .webm, .gif or .png");
    // What the film shows, and when: a recording's reports or times, or the
    // history's steps.
    const bool from_history = r.from.empty();
    RecordingFacts facts;
    std::string error;
    int64_t moments = 0;
    if (from_history) {
        moments = history_moments(r.history);
        if (moments < 0) return fail(69, r.history_path + ": the history is not whole");
    } else {
        if (int status = read_recording_facts(r.from, facts, error)) return fail(status, error);
    }

    VideoShape shape;
    shape.scale = r.scale > 0 ? r.scale : 2;
    shape.tall_pixels = r.tall_pixels;
    if (r.tall_pixels && !video_format_carries_aspect(format))
        std::fprintf(stderr,
                     "shadink-vram: %s cannot carry a pixel aspect: the pixels stay square\n",
                     video_format_title(format));

    // The handlers go in before the output is opened, so a signal during the work ends in
    // abandon() and not in the process being killed.
    struct sigaction action = {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    for (int stop_signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaction(stop_signal, &action, nullptr);
    VideoOut film;
    if (int status = film.open(r.out, format, shape, error)) return fail(status, error);
    // recording_clock may clear facts.timed, so the clock has to be made before facts goes to
    // replay_recording.
    FrameClock clock =
        from_history ? history_clock(moments, r.length) : recording_clock(r.length, r.every, facts);
    FilmSink sink(film, clock.total(), r.progress);
    int status = from_history ? film_history(r.history, clock, sink, error)
                              : replay_recording(r.from, facts, r.pages, clock, sink, error);
    sink.end();
    if (status) {
        film.abandon();
        return fail(status, error);
    }
    // A signal that comes after the last frame was accepted is not seen by the sink, so it is
    // asked for once more before the film is finished.
    if (stopped()) {
        film.abandon();
        return fail(130, "stopped by a signal; no film is left");
    }
    if (int finished = film.finish(error)) return fail(finished, error);
    return 0;
}
