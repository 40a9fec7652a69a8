// The film through FFmpeg: libavcodec encodes, libavformat lays the packets
// into their container, written through a file of our own beside the name (so
// no part of a name is ever taken for one of the libraries' protocols).
#include "video_out.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

namespace {

constexpr int picture_w = 640, picture_h = 400;

struct FormatNames {
    const char* extension;
    VideoFormat format;
};
const FormatNames format_names[] = {
    {".mp4", VideoFormat::mp4},  {".webm", VideoFormat::webm}, {".gif", VideoFormat::gif},
    {".png", VideoFormat::apng}, {".apng", VideoFormat::apng},
};

// Only the text is folded to lower case, so the tail must already be lower case: "Film.MP4"
// matches ".mp4". Only A to Z are folded, independent of the locale.
bool ends_with_lower(const std::string& text, const char* tail) {
    size_t n = std::strlen(tail);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = text[text.size() - n + i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != tail[i]) return false;
    }
    return true;
}

std::string av_error_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// "a.mp4" gives ".", "/a.mp4" gives "/", and "x/a.mp4" gives "x", so the result can always be
// followed by a slash and a file name.
std::string directory_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_name_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// Leaves format untouched when no ending matches.
bool video_format_for(const std::string& path, VideoFormat& format) {
    for (const FormatNames& f : format_names) {
        if (ends_with_lower(path, f.extension)) {
            format = f.format;
            return true;
        }
    }
    return false;
}

struct VideoOutState {
    VideoFormat format = VideoFormat::mp4;
    VideoShape shape;
    std::string path, temp_path;
    int fd = -1;
    // Sticky until the next open: once set, write_to_file writes nothing more, and the callers
    // prefer it to the library's own code because it names the real cause.
    int write_errno = 0; // the first write that failed
    AVFormatContext* container = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVFrame* picture = nullptr;
    AVPacket* packet = nullptr;
    int64_t frames = 0;
    bool header_written = false;
    std::vector<uint8_t> row; // one scaled row
};

namespace {

// libavformat's write callback. It loops because write may take only part of the bytes or be
// interrupted, and it reports either the whole count or a negative error. A write that takes
// nothing without an error is treated as a full disk, so the loop cannot spin.
int write_to_file(void* opaque, uint8_t* bytes, int count) {
    auto* s = static_cast<VideoOutState*>(opaque);
    int left = count;
    while (left > 0 && s->write_errno == 0) {
        ssize_t n = ::write(s->fd, bytes, size_t(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            s->write_errno = n < 0 ? errno : ENOSPC;
            break;
        }
        bytes += n;
        left -= int(n);
    }
    return s->write_errno ? AVERROR(s->write_errno) : count;
}

// The seek callback. Containers such as MP4 go back to fill in sizes once they are known, so a
// plain stream of writes would not do.
int64_t seek_in_file(void* opaque, int64_t offset, int whence) {
    auto* s = static_cast<VideoOutState*>(opaque);
    // With this flag the library asks for the file's size and expects the position to stay where
    // it is.
    if (whence & AVSEEK_SIZE) {
        struct stat st;
        return fstat(s->fd, &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
    }
    off_t at = lseek(s->fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : int64_t(at);
}

// What each format is made with, in the order of VideoFormat. The levels as
// the encoder takes them: the films' luma in full range with neutral chroma,
// GIF's palette of the 256 grays in order, PNG's gray.
struct FormatFacts {
    const char* encoder_name; // the one preferred, where there is one
    AVCodecID codec;
    const char* container;
    const char* title;
    AVPixelFormat pixels;
    bool carries_aspect;
};
const FormatFacts format_facts[] = {
    {"libx264", AV_CODEC_ID_H264, "mp4", "MP4 (H.264)", AV_PIX_FMT_YUV420P, true},
    {"libvpx-vp9", AV_CODEC_ID_VP9, "webm", "WebM (VP9)", AV_PIX_FMT_YUV420P, true},
    {nullptr, AV_CODEC_ID_GIF, "gif", "GIF", AV_PIX_FMT_PAL8, false},
    {nullptr, AV_CODEC_ID_APNG, "apng", "animated PNG", AV_PIX_FMT_GRAY8, false},
};

// The format is the index, with no range check: a value added to VideoFormat needs its row at the
// same place in the table.
const FormatFacts& facts_of(VideoFormat format) {
    return format_facts[size_t(format)];
}

// Falls back to whichever encoder the library has for the codec when the preferred one is not
// built in; null when there is none.
const AVCodec* encoder_for(VideoFormat format) {
    const FormatFacts& f = facts_of(format);
    if (f.encoder_name)
        if (const AVCodec* c = avcodec_find_encoder_by_name(f.encoder_name)) return c;
    return avcodec_find_encoder(f.codec);
}

// Must run before avcodec_open2, which reads these options. The results are not checked, so a
// fallback encoder without an option of that name keeps its own default.
void set_encoder_options(VideoFormat format, AVCodecContext* codec) {
    switch (format) {
    case VideoFormat::mp4:
        // Sharp edges on flat paper: a fast preset keeps them at a modest rate.
        av_opt_set(codec->priv_data, "preset", "veryfast", 0);
        av_opt_set(codec->priv_data, "crf", "18", 0);
        break;
    case VideoFormat::webm:
        av_opt_set(codec->priv_data, "deadline", "realtime", 0);
        av_opt_set(codec->priv_data, "cpu-used", "8", 0);
        av_opt_set(codec->priv_data, "row-mt", "1", 0);
        av_opt_set(codec->priv_data, "crf", "24", 0);
        // libvpx takes a rate above zero as a cap on the crf quality; zero leaves the quality
        // alone in charge.
        codec->bit_rate = 0;
        break;
    case VideoFormat::gif:
    case VideoFormat::apng:
        break;
    }
}

} // namespace

const char* video_format_title(VideoFormat format) {
    return facts_of(format).title;
}

bool video_format_carries_aspect(VideoFormat format) {
    return facts_of(format).carries_aspect;
}

VideoOut::VideoOut() : s(new VideoOutState) {}

VideoOut::~VideoOut() {
    abandon();
    delete s;
}

int VideoOut::width() const {
    return picture_w * s->shape.scale;
}

int VideoOut::height() const {
    return picture_h * s->shape.scale;
}

// Can be called in any state and more than once, since each thing released is also reset. The
// trailer comes first because it still writes through pb and the descriptor, which are taken down
// after it.
void VideoOut::abandon() {
    // The containers let go of what they hold (a packet kept back) only as
    // they end: a film given up is ended all the same, into a file that goes.
    if (s->header_written && s->container) av_write_trailer(s->container);
    s->header_written = false;
    if (s->packet) av_packet_free(&s->packet);
    if (s->picture) av_frame_free(&s->picture);
    if (s->codec) avcodec_free_context(&s->codec);
    if (s->container) {
        if (s->container->pb) {
            // Freed through pb, not through the pointer given at open, because libavformat may
            // have replaced the buffer since. The container does not free a custom pb itself.
            av_freep(&s->container->pb->buffer);
            avio_context_free(&s->container->pb);
        }
        avformat_free_context(s->container);
        s->container = nullptr;
    }
    if (s->fd >= 0) {
        ::close(s->fd);
        s->fd = -1;
    }
    // Empty once finish has renamed the film, so only an unfinished file is removed.
    if (!s->temp_path.empty()) {
        ::unlink(s->temp_path.c_str());
        s->temp_path.clear();
    }
}

// Starts by dropping any film still open. The order matters: the encoder is opened before the
// stream copies its parameters, and the header is written last. Each failure after the temporary
// file exists goes through abandon, which removes it.
int VideoOut::open(const std::string& path, VideoFormat format, const VideoShape& shape,
                   std::string& error) {
    abandon();
    s->format = format;
    s->shape = shape;
    s->path = path;
    s->frames = 0;
    s->write_errno = 0;
    av_log_set_level(AV_LOG_ERROR);

    const AVCodec* encoder = encoder_for(format);
    const AVOutputFormat* container = av_guess_format(facts_of(format).container, nullptr, nullptr);
    if (!encoder || !container) {
        error = std::string(video_format_title(format)) + ": not offered by this system's FFmpeg";
        return 69;
    }

    // Beside the name, so the rename stays on one file system.
    std::string pattern = directory_of(path) + "/." + base_name_of(path) + ".XXXXXX";
    // mkostemp writes the chosen name over the six X's, so it needs a terminated array it may
    // change.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    s->fd = mkostemp(name.data(), O_CLOEXEC);
    if (s->fd < 0) {
        error = path + ": " + std::strerror(errno);
        return 73;
    }
    s->temp_path = name.data();
    // mkostemp makes the file private to its owner; this gives it the mode a newly created file
    // would have, for example 0644 under a umask of 022. The mask can be read only by setting it,
    // so it is put straight back.
    fchmod(
        s->fd, 0666 & ~[] {
            mode_t mask = umask(0);
            umask(mask);
            return mask;
        }());

    if (avformat_alloc_output_context2(&s->container, container, nullptr, nullptr) < 0) {
        error = std::string(video_format_title(format)) + ": not offered by this system's FFmpeg";
        abandon();
        return 69;
    }
    constexpr int io_bytes = 1 << 16;
    auto* io_buffer = static_cast<uint8_t*>(av_malloc(io_bytes));
    s->container->pb =
        avio_alloc_context(io_buffer, io_bytes, 1, s, nullptr, write_to_file, seek_in_file);
    s->container->flags |= AVFMT_FLAG_CUSTOM_IO;

    s->codec = avcodec_alloc_context3(encoder);
    AVCodecContext* c = s->codec;
    c->width = width();
    c->height = height();
    c->time_base = AVRational{1, video_fps};
    c->framerate = AVRational{video_fps, 1};
    c->pix_fmt = facts_of(format).pixels;
    // At most four seconds between key frames, which bounds how far a player must decode after a
    // seek.
    c->gop_size = video_fps * 4;
    c->color_range = AVCOL_RANGE_JPEG;
    bool aspect = shape.tall_pixels && video_format_carries_aspect(format);
    // Width to height of one pixel: 5:6 is 1.2 times as tall as wide, so 640 x 400 is shown with
    // the proportions of 640 x 480, that is 4:3.
    c->sample_aspect_ratio = aspect ? AVRational{5, 6} : AVRational{1, 1};
    // Such containers keep the codec's parameters in their own header, so the encoder must be told
    // before it opens to put them in extradata, not in the packets.
    if (s->container->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    set_encoder_options(format, c);
    // Four threads keep a film as fast as more would on a busy machine, and the
    // encoder's frames in flight (its memory) a quarter of what one a core takes.
    c->thread_count = 4;
    int r = avcodec_open2(c, encoder, nullptr);
    if (r < 0) {
        error =
            std::string(video_format_title(format)) + ": the encoder refused: " + av_error_text(r);
        abandon();
        return 69;
    }
    s->stream = avformat_new_stream(s->container, nullptr);
    // Only a wish: writing the header may choose another time base, which is why encode rescales
    // every packet.
    s->stream->time_base = c->time_base;
    s->stream->sample_aspect_ratio = c->sample_aspect_ratio;
    avcodec_parameters_from_context(s->stream->codecpar, c);

    s->picture = av_frame_alloc();
    s->picture->format = c->pix_fmt;
    s->picture->width = c->width;
    s->picture->height = c->height;
    s->packet = av_packet_alloc();
    if (av_frame_get_buffer(s->picture, 0) < 0) {
        error = "out of memory for a picture";
        abandon();
        return 69;
    }
    r = avformat_write_header(s->container, nullptr);
    if (r < 0 || s->write_errno) {
        error = path + ": " + (s->write_errno ? std::strerror(s->write_errno) : av_error_text(r));
        abandon();
        return 73;
    }
    // From here on abandon owes the container a trailer, and frame and finish are allowed.
    s->header_written = true;
    s->row.resize(size_t(c->width));
    return 0;
}

// Sends the picture, or null to drain the encoder, then writes whatever packets are ready. One
// picture may yield none, as encoders hold frames back, so the film is complete only after the
// flushing call.
int VideoOut::encode(bool flushing, std::string& error) {
    int r = avcodec_send_frame(s->codec, flushing ? nullptr : s->picture);
    while (r >= 0) {
        r = avcodec_receive_packet(s->codec, s->packet);
        // The normal ends: the encoder wants another picture, or it is fully drained.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
        if (r < 0) break;
        av_packet_rescale_ts(s->packet, s->codec->time_base, s->stream->time_base);
        s->packet->stream_index = s->stream->index;
        // Takes over the packet's data and leaves it blank, so the same packet serves the next
        // round.
        r = av_interleaved_write_frame(s->container, s->packet);
    }
    if ((r < 0 && r != AVERROR(EAGAIN) && r != AVERROR_EOF) || s->write_errno) {
        error =
            s->path + ": " + (s->write_errno ? std::strerror(s->write_errno) : av_error_text(r));
        return 74;
    }
    return 0;
}

int VideoOut::frame(const uint8_t* levels, std::string& error) {
    if (!s->header_written) {
        error = s->path + ": not open";
        return 74;
    }
    // The encoder may still hold a reference to the last picture's buffer; writing into it would
    // change a frame not yet encoded.
    if (av_frame_make_writable(s->picture) < 0) {
        error = "out of memory for a picture";
        return 74;
    }
    AVFrame* f = s->picture;
    const int scale = s->shape.scale;
    uint8_t* row = s->row.data();
    for (int y = 0; y < picture_h; ++y) {
        const uint8_t* from = levels + size_t(y) * picture_w;
        for (int x = 0; x < picture_w; ++x) std::memset(row + x * scale, from[x], size_t(scale));
        for (int k = 0; k < scale; ++k)
            std::memcpy(f->data[0] + size_t(y * scale + k) * size_t(f->linesize[0]), row,
                        size_t(f->width));
    }
    // In YUV 4:2:0 the two chroma planes have half the size each way, rounded up; 128 means no
    // colour.
    if (s->format == VideoFormat::mp4 || s->format == VideoFormat::webm) {
        for (int plane = 1; plane <= 2; ++plane)
            for (int y = 0; y < (f->height + 1) / 2; ++y)
                std::memset(f->data[plane] + size_t(y) * size_t(f->linesize[plane]), 128,
                            size_t((f->width + 1) / 2));
    } else if (s->format == VideoFormat::gif) {
        auto* palette = reinterpret_cast<uint32_t*>(f->data[1]);
        // Entries are alpha, red, green, blue from the top byte: level 0x80 becomes 0xFF808080.
        // Each index is its own gray, so the levels serve unchanged as pixels.
        for (uint32_t level = 0; level < 256; ++level)
            palette[level] = 0xFF000000u | level << 16 | level << 8 | level;
    }
    // Counted in the codec's time base, one tick a picture.
    f->pts = s->frames++;
    return encode(false, error);
}

// Drains the encoder, ends the container, then syncs and closes the file before the rename, so the
// name is given only to a film whose writes have all succeeded.
int VideoOut::finish(std::string& error) {
    if (!s->header_written) {
        error = s->path + ": not open";
        return 74;
    }
    if (int status = encode(true, error)) {
        abandon();
        return status;
    }
    int r = av_write_trailer(s->container);
    // Cleared before the checks, so that abandon cannot write a second trailer.
    s->header_written = false;
    avio_flush(s->container->pb);
    if (r < 0 || s->write_errno || fsync(s->fd) != 0) {
        error =
            s->path + ": " + (s->write_errno ? std::strerror(s->write_errno) : av_error_text(r));
        abandon();
        return 74;
    }
    if (::close(s->fd) != 0) {
        // The descriptor is not to be closed again after a failed close, so abandon must not see
        // it.
        s->fd = -1;
        error = s->path + ": " + std::strerror(errno);
        abandon();
        return 74;
    }
    s->fd = -1;
    if (std::rename(s->temp_path.c_str(), s->path.c_str()) != 0) {
        error = s->path + ": " + std::strerror(errno);
        abandon();
        return 73;
    }
    // The file now has its final name; the abandon below only frees the libraries' records.
    s->temp_path.clear();
    abandon();
    return 0;
}
