/*
 * Feeds libavformat through two callbacks on the caller's descriptor and fills DiscFacts from what
 * it reports. Container, codec, size and rate come from the opened streams; the quick way then
 * estimates the picture count and returns early, while the full way reads packets to the end and
 * works out keyframe spacing, reordering and rate. The descriptor's position is moved and left
 * wherever reading ended, but the descriptor stays open.
 */
#include "player-video/disc_probe.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <map>
#include <vector>

namespace vantor::player_video {

namespace {

// The containers a disc file may be in, and those that are read only to be
// refused with their reason. Nothing that refers to other files or URLs
// (playlists, concat lists, image sequences) is taken.
const char kContainers[] = "matroska,mov,avi,mpeg,mpegts,mpegvideo,h264,hevc,flv,asf,ogg,m4v";

// libavformat wants errors as negative codes and the end as AVERROR_EOF, so read's 0 is not passed
// on as it is.
int ReadFd(void* opaque, uint8_t* buffer, int size) {
  ssize_t n = read(*static_cast<int*>(opaque), buffer, static_cast<size_t>(size));
  if (n < 0) return AVERROR(errno);
  return n == 0 ? AVERROR_EOF : static_cast<int>(n);
}

int64_t SeekFd(void* opaque, int64_t offset, int whence) {
  int fd = *static_cast<int*>(opaque);
  // A question about the size, not a seek: the position is put back afterwards, or the next read
  // would start at the end of the file.
  if (whence == AVSEEK_SIZE) {
    off_t here = lseek(fd, 0, SEEK_CUR);
    off_t end = lseek(fd, 0, SEEK_END);
    lseek(fd, here, SEEK_SET);
    return end;
  }
  // AVSEEK_FORCE is a flag added to whence, which lseek does not know.
  return lseek(fd, offset, whence & ~AVSEEK_FORCE);
}

std::string Error(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE];
  av_strerror(code, text, sizeof text);
  return text;
}

}  // namespace

bool ProbeDisc(int fd, bool every_packet, DiscFacts* facts, std::string* why) {
  av_log_set_level(AV_LOG_QUIET);
  // The offset belongs to the descriptor, so an earlier reader may have left it anywhere; this
  // also turns away what cannot seek.
  if (lseek(fd, 0, SEEK_SET) < 0) {
    *why = "it cannot be read from the start";
    return false;
  }
  // The callbacks get this variable's address, so it must live until io is freed at the end of the
  // function.
  int own_fd = fd;
  constexpr int kBuffer = 1 << 16;
  auto* buffer = static_cast<uint8_t*>(av_malloc(kBuffer));
  AVIOContext* io = avio_alloc_context(buffer, kBuffer, 0, &own_fd, ReadFd, nullptr, SeekFd);
  AVFormatContext* format = avformat_alloc_context();
  if (!buffer || !io || !format) {
    *why = "out of memory";
    return false;
  }
  // A context given its own pb leaves it to the caller: avformat_close_input does not free io,
  // which is why it is released separately below.
  format->pb = io;
  // The context frees its option strings itself, so they must be av_strdup copies and not the
  // constants.
  format->format_whitelist = av_strdup(kContainers);
  format->protocol_whitelist = av_strdup("none");
  bool ok = false;
  int code = avformat_open_input(&format, nullptr, nullptr, nullptr);
  if (code < 0) {
    *why = code == AVERROR_INVALIDDATA ? "not a video file (no container that a disc file may be in)"
                                       : "not a video file (" + Error(code) + ")";
  } else if ((code = avformat_find_stream_info(format, nullptr)) < 0) {
    *why = "not a video file (" + Error(code) + ")";
  } else {
    int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    int audio = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (video < 0) {
      *why = "not a video file (it holds no video stream)";
    } else {
      AVStream* stream = format->streams[video];
      facts->container = format->iformat->name;
      facts->container_long = format->iformat->long_name ? format->iformat->long_name : format->iformat->name;
      facts->codec = avcodec_get_name(stream->codecpar->codec_id);
      facts->width = stream->codecpar->width;
      facts->height = stream->codecpar->height;
      // An average rate with numerator 0 is unknown; libavformat's guessed base rate stands in for
      // it.
      AVRational rate = stream->avg_frame_rate.num ? stream->avg_frame_rate : stream->r_frame_rate;
      facts->fps = rate.den ? av_q2d(rate) : 0;
      facts->b_frames = stream->codecpar->video_delay > 0;
      if (audio >= 0) facts->audio_channels = format->streams[audio]->codecpar->ch_layout.nb_channels;
      if (!every_packet) {
        // The stream's duration counts in its own time base, the container's in microseconds. An
        // unknown container duration is a huge negative number, which the max below turns into 0
        // frames.
        double seconds = stream->duration != AV_NOPTS_VALUE ? static_cast<double>(stream->duration) *
                                                                  av_q2d(stream->time_base)
                                                            : static_cast<double>(format->duration) / AV_TIME_BASE;
        // Without a count in the headers it is estimated: 60 s at 25 fps gives 1500.
        facts->frames = stream->nb_frames > 0 ? stream->nb_frames : std::llround(std::max(0.0, seconds) * facts->fps);
        facts->constant_rate = !stream->r_frame_rate.num || !stream->avg_frame_rate.num ||
                               std::fabs(av_q2d(stream->r_frame_rate) - av_q2d(stream->avg_frame_rate)) < 0.01;
        avformat_close_input(&format);
        // libavformat may have replaced the buffer it was given, so the one to free is io's
        // present one, not the local pointer.
        av_freep(&io->buffer);
        avio_context_free(&io);
        return true;
      }
      // Every packet of the video stream: the pictures, the keyframes, and
      // each picture's time against the one before in display order.
      std::map<int64_t, int64_t> gops;
      AVPacket* packet = av_packet_alloc();
      std::vector<int64_t> times;
      int64_t since_key = 0;
      while (packet && av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == video) {
          ++facts->frames;
          if (packet->flags & AV_PKT_FLAG_KEY) {
            ++facts->keyframes;
            // A spacing is recorded when the next keyframe closes it. Keyframes at packets 0 and
            // 12 count one spacing of 12; the pictures after the last keyframe are not entered.
            if (since_key) ++gops[since_key];
            since_key = 0;
          }
          facts->longest_gop = std::max(facts->longest_gop, ++since_key);
          if (packet->pts != AV_NOPTS_VALUE) times.push_back(packet->pts);
          // With pictures 40 ticks long, a dts of 0 and a pts of 80 count as reordering, while a
          // pts of 40 does not. Once set, the flag stays.
          if (packet->pts != AV_NOPTS_VALUE && packet->dts != AV_NOPTS_VALUE && packet->pts != packet->dts &&
              facts->codec != "mpeg2video") {
            facts->b_frames = facts->b_frames || packet->pts > packet->dts + packet->duration;
          }
        }
        av_packet_unref(packet);
      }
      av_packet_free(&packet);
      int64_t most = 0;
      // The map runs from the shortest spacing up and only a higher count wins, so a tie goes to
      // the shorter.
      for (const auto& [gop, count] : gops) {
        if (count > most) most = count, facts->typical_gop = gop;
      }
      // With no spacing closed, the run since the only keyframe, or since the start, stands for
      // it.
      if (!facts->typical_gop) facts->typical_gop = since_key;
      // Packets come in decoding order; sorted by pts they are in display order, so neighbours can
      // be compared.
      std::sort(times.begin(), times.end());
      // One picture's length in time base ticks: 25 fps in a time base of 1/1000 gives 40.
      double frame_time = facts->fps > 0 ? 1.0 / facts->fps / av_q2d(stream->time_base) : 0;
      for (size_t i = 1; i < times.size() && frame_time > 0; ++i) {
        double step = static_cast<double>(times[i] - times[i - 1]);
        // One tick is allowed for rounding: at 29.97 fps in milliseconds the steps alternate
        // between 33 and 34 around 33.37.
        if (std::fabs(step - frame_time) > std::max(1.0, frame_time * 0.1)) {
          facts->constant_rate = false;
          break;
        }
      }
      // Too few timestamps prove nothing: of 100 pictures, 48 with a time make the rate not
      // constant, 49 do not.
      if (times.size() + 1 < static_cast<size_t>(facts->frames) / 2) facts->constant_rate = false;
      ok = true;
    }
  }
  // After a failed open, format is already null and this does nothing.
  avformat_close_input(&format);
  if (io) av_freep(&io->buffer);
  avio_context_free(&io);
  return ok;
}

}  // namespace vantor::player_video
