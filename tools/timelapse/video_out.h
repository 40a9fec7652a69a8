// A film of pictures of the screen: each a 640 x 400 page of gray levels,
// scaled up by a whole factor with sharp pixels and handed to FFmpeg's
// encoders as it comes, so a film of any length holds one picture at a time.
#pragma once
#include <cstdint>
#include <string>

#include "frame_clock.h"

// What the name of the file asks for: .mp4 (H.264), .webm (VP9), .gif, .png or
// .apng (animated PNG). GIF and animated PNG keep every level exactly.
enum class VideoFormat : uint8_t { mp4, webm, gif, apng };

// False for a name that ends in none of them.
bool video_format_for(const std::string& path, VideoFormat& format);
// The format's name in messages, and whether its container keeps a pixel aspect.
const char* video_format_title(VideoFormat format);
bool video_format_carries_aspect(VideoFormat format);

struct VideoShape {
    int scale = 2;            // each level becomes scale x scale pixels
    bool tall_pixels = false; // pixels 1.2 times as tall as wide, in the container
};

struct VideoOutState; // the libraries' records

// The film is written beside its name and takes the name only when it is
// whole: a failure leaves nothing behind, and an older file as it was.
class VideoOut {
  public:
    VideoOut();
    ~VideoOut();
    VideoOut(const VideoOut&) = delete;
    VideoOut& operator=(const VideoOut&) = delete;

    // 0, or with one line in error: 69 when the libraries offer no encoder or
    // container for the format, 73 when the file cannot be made.
    int open(const std::string& path, VideoFormat format, const VideoShape& shape,
             std::string& error);
    // One picture (640 x 400 levels, row by row) for 1/30 s. 0, or 74 with the
    // line in error when the film cannot be written.
    int frame(const uint8_t* levels, std::string& error);
    // Ends the film and gives it its name: 0, or 74 with the line in error.
    int finish(std::string& error);
    // Drops a film that will not be finished (also on destruction).
    void abandon();

    int width() const;
    int height() const;

  private:
    int encode(bool flushing, std::string& error);
    VideoOutState* s;
};
