// What a disc file is, read with FFmpeg's libraries from a descriptor the
// caller opened (never by name: libavformat would take a name as a URL of
// any of its protocols): the container, the video stream's codec, size and
// rate, and, from every packet of the video stream, the picture count, the
// keyframe spacing, B-frames and whether the rate is constant.
#ifndef VANTOR_PLAYER_VIDEO_DISC_PROBE_H
#define VANTOR_PLAYER_VIDEO_DISC_PROBE_H

#include <cstdint>
#include <string>

namespace vantor::player_video {

struct DiscFacts {
  std::string container;       // libavformat's name: "matroska,webm", "mov,mp4,m4a,3gp,3g2,mj2", "mpeg", ...
  std::string container_long;  // "Matroska / WebM"
  std::string codec;           // "h264", "mpeg2video", ...
  int width = 0;
  int height = 0;
  double fps = 0;              // the stream's nominal rate
  int64_t frames = 0;          // video packets (one picture each)
  int64_t keyframes = 0;       // these three only from every packet
  int64_t longest_gop = 0;     // most pictures from one keyframe to the next
  int64_t typical_gop = 0;     // the most common spacing
  bool b_frames = false;       // pictures sent out of their display order
  bool constant_rate = true;   // every picture one frame time after the one before
  double audio_channels = 0;   // of the first audio stream; 0 for none
};

// False with *why ("not a video file (...)") when libavformat cannot read
// it as a video. `every_packet`: the counts, the keyframes, the B-frames and
// the rate from every packet (the whole file is read); else from the
// container's headers, at once.
bool ProbeDisc(int fd, bool every_packet, DiscFacts* facts, std::string* why);

}  // namespace vantor::player_video

#endif  // VANTOR_PLAYER_VIDEO_DISC_PROBE_H
