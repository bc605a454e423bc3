#include "host/video_source.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <limits.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

#include "host/host_frame.h"
#include "host/image_sequence.h"
#include "plugin/interface/output_request.h"

// One reading of the stream: its demuxer and decoder.
struct Decoding {
  AVFormatContext* format = nullptr;
  AVCodecContext* decoder = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* decoded = nullptr;
  int stream = -1;
  bool draining = false;  // the demuxer is done; the decoder gives what it holds
  std::string broken;     // why the demuxer stopped before the end, or empty
  // Errors the decoder (and its threads, which share `opaque`) logged,
  // counted by the log callback, the last one's words kept.
  std::atomic<long> logged_errors{0};
  std::mutex said_mutex;
  std::string said;
  long seen_errors = 0;      // logged errors already charged to a frame
  long failed = 0;           // frames passed over: rejected, or given with an error
  long clean = 0;            // frames given without an error
  bool last_failed = false;  // the last packet sent, or the last frame, failed
  std::string failure;       // the decoder's reason for the last failure
};

struct VideoSource {
  Decoding in;
  AVFrame* previous = nullptr;  // the frame decoded before the last
  SwsContext* scaler = nullptr;
  // The picture converted and scaled, before it is turned, split and put
  // bottom-up. libswscale's vector code writes whole blocks past a row's
  // end, so it converts into a frame with FFmpeg's own padding, never
  // straight into the host's rows.
  AVFrame* scaled = nullptr;
  AVDictionary* open_options = nullptr;  // the demuxer's, for the second reader too
  std::string path;
  int picture_width = 0;  // as decoded
  int picture_height = 0;
  int scaled_width = 0;  // the picture scaled, before it is turned
  int scaled_height = 0;
  int rotation = 0;  // degrees clockwise
  bool sequence = false;  // an image sequence
  int64_t zero = 0;  // the time, in the stream's base, that --start counts from
  VideoInfo info = {};
};

namespace {

// FFmpeg's libraries refuse a frame whose padded size passes 2^28 pixels.
const char kPixelLimit[] = "more pixels than FFmpeg takes in one frame (16255x16255 is the largest square)";

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

bool Fail(std::string* error, const std::string& reason) {
  *error = reason;
  return false;
}

// What FFmpeg's probe of a file on this thread (avformat_find_stream_info,
// which decodes the first frames with decoders of its own) said: the errors
// of its video decoders, and the size of a picture too large, in its words.
struct Probe {
  bool on = false;
  std::vector<std::pair<AVCodecID, std::string>> errors;
  std::string size;
};
thread_local Probe probe;

// Keeps the errors a decoder logs, by the Decoding its context (or a
// thread's copy of it) points to: they say why a frame failed.
void KeepDecoderErrors(void* context, int level, const char* format, va_list args) {
  if (level > AV_LOG_ERROR || !context) return;
  char text[256];
  vsnprintf(text, sizeof text, format, args);
  size_t n = strlen(text);
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '.' || text[n - 1] == ' ')) text[--n] = 0;
  if (probe.on && strncmp(text, "Picture size", 12) == 0) probe.size = text;
  const AVClass* type = *(const AVClass**)context;
  AVClassCategory category =
      type ? (type->get_category ? type->get_category(context) : type->category) : AV_CLASS_CATEGORY_NA;
  if (category != AV_CLASS_CATEGORY_DECODER) return;
  const AVCodecContext* decoder = (const AVCodecContext*)context;
  Decoding* d = (Decoding*)decoder->opaque;
  if (!d) {
    if (probe.on && decoder->codec_type == AVMEDIA_TYPE_VIDEO) probe.errors.emplace_back(decoder->codec_id, text);
    return;
  }
  std::lock_guard<std::mutex> lock(d->said_mutex);
  d->said = text;
  ++d->logged_errors;
}

// Counts a frame that failed to decode, with the decoder's words, or
// `fallback` when it logged none.
void FrameFailed(Decoding* d, const std::string& fallback) {
  ++d->failed;
  d->last_failed = true;
  std::lock_guard<std::mutex> lock(d->said_mutex);
  d->failure = d->said.empty() ? fallback : d->said;
  d->said.clear();
}

// Opens `path` with the options the video was opened with.
int OpenInput(const VideoSource* v, AVFormatContext** format) {
  AVDictionary* options = nullptr;
  av_dict_copy(&options, v->open_options, 0);
  int rc = avformat_open_input(format, v->path.c_str(), nullptr, &options);
  av_dict_free(&options);
  return rc;
}

// Opens `path` as OpenInput does and probes its streams as the decoding
// demuxer was probed: unprobed, a demuxer would not know that a stream's
// frames are reordered, and would give packets without times the times of
// their decoding. Returns a negative error code on failure.
int OpenProbed(const VideoSource* v, AVFormatContext** format) {
  int rc = OpenInput(v, format);
  if (rc >= 0 && (rc = avformat_find_stream_info(*format, nullptr)) < 0) avformat_close_input(format);
  return rc;
}

// Sets up `d` to decode stream `d->stream` of its open `d->format` with
// `codec` and the stream's `parameters`; false when it cannot.
bool OpenDecoding(Decoding* d, const AVCodec* codec, const AVCodecParameters* parameters) {
  d->decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
  d->packet = av_packet_alloc();
  d->decoded = av_frame_alloc();
  if (!d->decoder || !d->packet || !d->decoded || avcodec_parameters_to_context(d->decoder, parameters) < 0)
    return false;
  d->decoder->opaque = d;  // before the threads copy the context
  return avcodec_open2(d->decoder, codec, nullptr) >= 0;
}

void CloseDecoding(Decoding* d) {
  av_frame_free(&d->decoded);
  av_packet_free(&d->packet);
  avcodec_free_context(&d->decoder);
  avformat_close_input(&d->format);
}

// Decodes the next frame into `d->decoded`; false at the end of the stream,
// which is also where the demuxer fails (`d->broken` then says why). As
// ffmpeg does, a packet that does not decode is passed over, and an empty
// one, a frame the recorder dropped, is not decoded: it would end the
// decoding.
bool NextFrame(Decoding* d) {
  av_frame_unref(d->decoded);
  for (;;) {
    int rc = avcodec_receive_frame(d->decoder, d->decoded);
    if (rc == 0) {
      // A frame given while the decoder complained holds what it made up
      // in place of what it could not decode: it is passed over too.
      long logged = d->logged_errors;
      bool flawed = logged != d->seen_errors || (d->decoded->flags & AV_FRAME_FLAG_CORRUPT);
      d->seen_errors = logged;
      if (!flawed) {
        ++d->clean;
        d->last_failed = false;
        return true;
      }
      FrameFailed(d, "the decoder marked it damaged");
      av_frame_unref(d->decoded);
      continue;
    }
    if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) FrameFailed(d, AvError(rc));
    if (d->draining) {
      // The end, or a failure past which nothing more comes. Where the last
      // frame does not decode, the input ends in a damaged one: cut off.
      if (d->last_failed && d->broken.empty()) d->broken = "its last frame does not decode (" + d->failure + ")";
      return false;
    }
    rc = av_read_frame(d->format, d->packet);
    if (rc < 0) {
      if (rc != AVERROR_EOF) d->broken = AvError(rc);
      d->draining = true;
      avcodec_send_packet(d->decoder, nullptr);
      continue;
    }
    if (d->packet->stream_index == d->stream && d->packet->size > 0) {
      rc = avcodec_send_packet(d->decoder, d->packet);
      if (rc < 0 && rc != AVERROR(EAGAIN)) {
        FrameFailed(d, AvError(rc));
        d->seen_errors = d->logged_errors;  // charged to this packet
      }
    }
    av_packet_unref(d->packet);
  }
}

// VP8 and VP9 carry alpha in side data that only libvpx decodes; the
// container flags it.
bool HasSideAlpha(const AVStream* st) {
  const AVDictionaryEntry* mode = av_dict_get(st->metadata, "alpha_mode", nullptr, 0);
  return (st->codecpar->codec_id == AV_CODEC_ID_VP9 || st->codecpar->codec_id == AV_CODEC_ID_VP8) && mode &&
         strcmp(mode->value, "1") == 0;
}

const AVCodec* SideAlphaDecoder(const AVStream* st) {
  return avcodec_find_decoder_by_name(st->codecpar->codec_id == AV_CODEC_ID_VP9 ? "libvpx-vp9" : "libvpx");
}

// The turn, in degrees clockwise (0, 90, 180 or 270), that shows the
// stream's pictures upright, as its display matrix says.
int DisplayRotation(const AVStream* st) {
  size_t size = 0;
  const uint8_t* matrix = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (!matrix || size < 9 * sizeof(int32_t)) return 0;
  double degrees = -av_display_rotation_get((const int32_t*)matrix);
  if (degrees != degrees) return 0;  // not a rotation (NaN)
  long quarter = lround(degrees / 90);
  return (int)(((quarter % 4) + 4) % 4) * 90;
}

// The output picture's size: the picture as a player shows it (its pixels'
// aspect applied to the width, unless the stored size is asked for), or the
// user's, the other side following that shape when only one is given.
void OutputSize(const VideoSource* v, const VideoOptions& o, const AVRational sample_aspect, int* width, int* height) {
  bool turned = v->rotation == 90 || v->rotation == 270;
  double aspect = sample_aspect.num > 0 && sample_aspect.den > 0 && !o.stored_size ? av_q2d(sample_aspect) : 1;
  int stored_width = (int)std::min(65536L, std::max(1L, lround(v->picture_width * aspect)));
  double shown = (double)stored_width / v->picture_height;
  if (turned) shown = 1 / shown;
  *width = turned ? v->picture_height : stored_width;
  *height = turned ? stored_width : v->picture_height;
  if (o.width > 0) *width = o.width;
  if (o.height > 0) *height = o.height;
  if (o.width > 0 && o.height <= 0) *height = (int)std::min(65536L, std::max(1L, lround(o.width / shown)));
  if (o.height > 0 && o.width <= 0) *width = (int)std::min(65536L, std::max(1L, lround(o.height * shown)));
}

// Converts the decoded frame `f` into the host layout.
bool Convert(VideoSource* v, const AVFrame* f, std::vector<unsigned char>* out, std::string* error) {
  if (f->width != v->picture_width || f->height != v->picture_height)
    return Fail(error, "the video changes size mid-stream");
  int w = v->scaled_width, h = v->scaled_height;
  // Neither turned nor split, the picture needs no alpha.
  bool opaque = v->rotation == 0 && !v->info.alpha;
  AVPixelFormat format = opaque ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_BGRA;
  bool scaled = w != f->width || h != f->height;
  v->scaler = sws_getCachedContext(v->scaler, f->width, f->height, (AVPixelFormat)f->format, w, h, format,
                                   scaled ? SWS_LANCZOS : SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!v->scaler) return Fail(error, "cannot convert the video's pixels");
  // The frame's own colour matrix and range; swscale would assume BT.601
  // limited range. Ignored for RGB inputs.
  int matrix = f->colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : (int)f->colorspace;
  sws_setColorspaceDetails(v->scaler, sws_getCoefficients(matrix), f->color_range == AVCOL_RANGE_JPEG,
                           sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
  if (!v->scaled->data[0]) {
    v->scaled->format = format;
    v->scaled->width = w;
    v->scaled->height = h;
    if (av_frame_get_buffer(v->scaled, 0) < 0) return Fail(error, "not enough memory for a frame");
  }
  if (sws_scale(v->scaler, f->data, f->linesize, 0, f->height, v->scaled->data, v->scaled->linesize) != h)
    return Fail(error, "cannot convert the video's pixels");
  size_t stride = HostFrameStride(v->info.alpha ? 2 * v->info.width : v->info.width);
  // Every byte but the rows' padding is overwritten; the padding stays zero
  // from the buffer's first use.
  out->resize(stride * (size_t)v->info.height);
  PlaceInHostFrame(v->scaled->data[0], v->scaled->linesize[0], opaque ? 3 : 4, w, h, v->rotation, v->info.alpha,
                   out->data());
  return true;
}

VideoSource* Refuse(VideoSource* v, std::string* error, const std::string& reason) {
  *error = reason;
  CloseVideo(v);
  return nullptr;
}

}  // namespace

VideoSource* OpenVideo(const std::string& path, const VideoOptions& o, std::string* error) {
  av_log_set_level(AV_LOG_QUIET);  // problems are reported in one line of our own
  av_log_set_callback(KeepDecoderErrors);
  VideoSource* v = new VideoSource;
  v->path = path;
  v->sequence = IsImageSequence(path);
  if (v->sequence) {
    av_dict_set(&v->open_options, "framerate",
                (std::to_string(o.sequence_rate) + "/" + std::to_string(o.sequence_scale)).c_str(), 0);
    long first = FirstSequenceNumber(path);
    if (first > 0) av_dict_set_int(&v->open_options, "start_number", first, 0);
  }
  Decoding& in = v->in;
  int rc = OpenInput(v, &in.format);
  if (rc < 0) return Refuse(v, error, "cannot open " + path + ": " + AvError(rc));
  probe = Probe{};
  probe.on = true;
  int probed = avformat_find_stream_info(in.format, nullptr);
  probe.on = false;
  if (probed < 0 || (in.stream = av_find_best_stream(in.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)) < 0)
    return Refuse(v, error, path + " has no video stream");
  AVStream* st = in.format->streams[in.stream];
  // What the probe's decoder of the stream said of its first frames is said
  // of them.
  for (const auto& said : probe.errors) {
    if (said.first != st->codecpar->codec_id) continue;
    in.said = said.second;
    ++in.logged_errors;
  }
  const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
  bool side_alpha = HasSideAlpha(st) && o.alpha != Choice::kOff;
  if (side_alpha) {
    if (const AVCodec* libvpx = SideAlphaDecoder(st)) codec = libvpx;
    else side_alpha = false, v->info.note = path + "'s alpha is not available: FFmpeg here lacks libvpx's decoder";
  }
  v->scaled = av_frame_alloc();
  v->previous = av_frame_alloc();
  if (!v->scaled || !v->previous || !OpenDecoding(&in, codec, st->codecpar)) return Refuse(v, error, "cannot decode the video of " + path);
  const AVPixFmtDescriptor* pixels = av_pix_fmt_desc_get(in.decoder->pix_fmt);
  bool has_alpha = side_alpha || (pixels && (pixels->flags & AV_PIX_FMT_FLAG_ALPHA));
  if (o.alpha == Choice::kOn && !has_alpha) return Refuse(v, error, path + " has no alpha channel");
  v->info.alpha = o.alpha == Choice::kOn || (o.alpha == Choice::kDefault && has_alpha);
  AVRational fps = av_guess_frame_rate(in.format, st, nullptr);
  // A rate stored with a long denominator, as 100000/33333, is one with a
  // short one: 3 frames a second.
  AVRational plain = av_d2q(av_q2d(fps), 1001);
  if (fps.den > 1001 && plain.num > 0 && plain.den > 0 && fabs(av_q2d(plain) / av_q2d(fps) - 1) < 1e-4) fps = plain;
  v->picture_width = in.decoder->width;
  v->picture_height = in.decoder->height;
  v->info.rate = fps.num;
  v->info.scale = fps.den;
  // A picture past FFmpeg's limit: the container or the probe's decoder
  // (in its own words) gives its size.
  unsigned stated_width = (unsigned)std::max(st->codecpar->width, 0),
           stated_height = (unsigned)std::max(st->codecpar->height, 0);
  if (stated_width == 0 || stated_height == 0)
    sscanf(probe.size.c_str(), "Picture size %ux%u", &stated_width, &stated_height);
  if (stated_width > 0 && stated_height > 0 && stated_width <= INT_MAX && stated_height <= INT_MAX &&
      av_image_check_size(stated_width, stated_height, 0, nullptr) < 0)
    return Refuse(
        v, error,
        path + " is " + std::to_string(stated_width) + "x" + std::to_string(stated_height) + ": " + kPixelLimit);
  if (v->picture_width <= 0 || v->picture_height <= 0 || fps.num <= 0 || fps.den <= 0)
    return Refuse(v, error, path + " has no usable frame size or rate");
  // Where --start and --end count from: the file's start, as for ffmpeg's
  // -ss and -to.
  if (in.format->start_time != AV_NOPTS_VALUE)
    v->zero = av_rescale_q(in.format->start_time, AV_TIME_BASE_Q, st->time_base);
  v->rotation = o.autorotate ? DisplayRotation(st) : 0;
  // Pictures' aspect fields (a GIF's aspect byte, a PNG's or JPEG's pixel
  // densities) are ignored by browsers and image viewers: only video's
  // pixels take the shape their stream gives them.
  AVCodecID id = st->codecpar->codec_id;
  bool picture = v->sequence || id == AV_CODEC_ID_GIF || id == AV_CODEC_ID_PNG || id == AV_CODEC_ID_APNG ||
                 id == AV_CODEC_ID_WEBP;
  OutputSize(v, o, picture ? AVRational{0, 1} : st->codecpar->sample_aspect_ratio, &v->info.width, &v->info.height);
  // As the module refuses frames past 4 GiB, but before the first is made.
  uint64_t frame_bytes = (uint64_t)HostFrameStride(v->info.alpha ? 2 * v->info.width : v->info.width) * v->info.height;
  if (v->info.width > 65535 || v->info.height > 65535 || frame_bytes > UINT32_MAX)
    return Refuse(v, error, "an output of " + std::to_string(v->info.width) + "x" + std::to_string(v->info.height) +
                                " is too large");
  if (av_image_check_size(v->info.width, v->info.height, 0, nullptr) < 0)
    return Refuse(
        v, error,
        "an output of " + std::to_string(v->info.width) + "x" + std::to_string(v->info.height) + ": " + kPixelLimit);
  bool turned = v->rotation == 90 || v->rotation == 270;
  v->scaled_width = turned ? v->info.height : v->info.width;
  v->scaled_height = turned ? v->info.width : v->info.height;
  return v;
}

VideoInfo GetVideoInfo(const VideoSource* video) { return video->info; }

namespace {

// The frames' times where packets carry none (elementary streams, AVI with
// reordered frames): as the decoder gives them, which is what a player and
// ffmpeg go by, from a decoding of its own. A frame the decoder gives no
// time follows the one before.
void TimesByDecoding(const VideoSource* v, AVRational base, SourceTiming* timing) {
  Decoding d;
  d.stream = v->in.stream;
  std::vector<int64_t>& pts = timing->pts;
  pts.clear();
  int64_t frame = std::max<int64_t>(av_rescale_q(1, AVRational{v->info.scale, v->info.rate}, base), 1), duration = frame;
  if (OpenProbed(v, &d.format) >= 0 && d.stream < (int)d.format->nb_streams &&
      OpenDecoding(&d, v->in.decoder->codec, v->in.format->streams[d.stream]->codecpar)) {
    while (NextFrame(&d)) {
      int64_t t = d.decoded->best_effort_timestamp;
      if (t == AV_NOPTS_VALUE) t = pts.empty() ? 0 : pts.back() + duration;
      pts.push_back(t);
      duration = d.decoded->pkt_duration > 0 ? d.decoded->pkt_duration : frame;
    }
  }
  timing->end = pts.empty() ? 0 : pts.back() + duration;
  timing->broken = d.broken;
  CloseDecoding(&d);
}

// Reads the EBML number at `*at` of the `n` bytes `data` into `*value`,
// with its length marker where `id`; `*unknown` when all its bits are set
// (a size not stated). False past the end.
bool ReadEbmlNumber(const unsigned char* data, size_t n, size_t* at, bool id, uint64_t* value, bool* unknown) {
  if (*at >= n || data[*at] == 0) return false;
  int length = 1;
  while (!(data[*at] & (0x80 >> (length - 1)))) ++length;
  if (*at + (size_t)length > n) return false;
  uint64_t number = id ? data[*at] : data[*at] & (0xFF >> length);
  bool all_set = number == (uint64_t)(0xFF >> length);
  for (int k = 1; k < length; ++k) {
    number = number << 8 | data[*at + (size_t)k];
    all_set = all_set && data[*at + (size_t)k] == 0xFF;
  }
  *at += (size_t)length;
  *value = number;
  if (unknown) *unknown = all_set;
  return true;
}

// Where the Segment of the Matroska file at `path` ends, in bytes from the
// file's start, as its header states it; -1 where it states none (a live
// stream) or cannot be read.
int64_t MatroskaSegmentEnd(const std::string& path) {
  unsigned char head[256];
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) return -1;
  size_t n = fread(head, 1, sizeof head, file);
  fclose(file);
  size_t at = 0;
  uint64_t id, size;
  bool unknown;
  if (!ReadEbmlNumber(head, n, &at, true, &id, nullptr) || id != 0x1A45DFA3 ||
      !ReadEbmlNumber(head, n, &at, false, &size, &unknown) || unknown || size > n - at)
    return -1;
  at += (size_t)size;
  if (!ReadEbmlNumber(head, n, &at, true, &id, nullptr) || id != 0x18538067 ||
      !ReadEbmlNumber(head, n, &at, false, &size, &unknown) || unknown || size > (uint64_t)INT64_MAX - at)
    return -1;
  return (int64_t)(at + size);
}

}  // namespace

bool ReadSourceTiming(const VideoSource* v, SourceTiming* timing, std::string* error) {
  // A second demuxer, so that the decoding one may meanwhile start.
  AVFormatContext* format = nullptr;
  AVPacket* packet = av_packet_alloc();
  if (!packet || OpenProbed(v, &format) < 0) {
    av_packet_free(&packet);
    return Fail(error, v->path + " cannot be read to count its frames");
  }
  std::vector<int64_t>& pts = timing->pts;
  pts.clear();
  timing->broken.clear();
  bool all_timed = true;
  int64_t last = INT64_MIN, last_duration = 0;
  // Where the packets of all streams end, in microseconds, and whether the
  // last packet read came short of the length its header gave (a short
  // read at the end of the file, which the demuxer flags as corrupt).
  int64_t reached = AV_NOPTS_VALUE;
  bool last_cut_short = false;
  int rc;
  while ((rc = av_read_frame(format, packet)) >= 0) {
    // Packets marked to be discarded (kept by a cut for decoding) show no
    // frame, nor do empty ones (frames the recorder dropped).
    if (packet->stream_index == v->in.stream && !(packet->flags & AV_PKT_FLAG_DISCARD) && packet->size > 0) {
      all_timed = all_timed && packet->pts != AV_NOPTS_VALUE;
      pts.push_back(packet->pts);
      if (packet->pts >= last) last = packet->pts, last_duration = packet->duration;
    }
    int64_t t = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (t != AV_NOPTS_VALUE && packet->stream_index < (int)format->nb_streams) {
      int64_t end = av_rescale_q(t + std::max<int64_t>(packet->duration, 0),
                                 format->streams[packet->stream_index]->time_base, AV_TIME_BASE_Q);
      if (reached == AV_NOPTS_VALUE || end > reached) reached = end;
    }
    last_cut_short = (packet->flags & AV_PKT_FLAG_CORRUPT) != 0;
    av_packet_unref(packet);
  }
  if (rc != AVERROR_EOF) timing->broken = AvError(rc);
  AVRational base = v->in.stream < (int)format->nb_streams ? format->streams[v->in.stream]->time_base : AVRational{0, 1};
  // The stream's length as its container states it, where it is stated
  // rather than guessed from the bit rate.
  int64_t stated_end = AV_NOPTS_VALUE;
  bool stated = format->duration_estimation_method == AVFMT_DURATION_FROM_STREAM;
  if (v->in.stream < (int)format->nb_streams && stated) {
    const AVStream* st = format->streams[v->in.stream];
    if (st->duration > 0 && st->start_time != AV_NOPTS_VALUE) stated_end = st->start_time + st->duration;
  }
  // The file's length where its container states it for all streams
  // together (Matroska, WebM, FLV), in microseconds.
  int64_t stated_file_end = AV_NOPTS_VALUE;
  if (stated && format->duration > 0)
    stated_file_end = (format->start_time != AV_NOPTS_VALUE ? format->start_time : 0) + format->duration;
  // A Matroska file states the bytes of its Segment, so a cut is told even
  // between two clusters of a file that states no duration.
  int64_t file_bytes = format->pb ? avio_size(format->pb) : -1;
  int64_t segment_end = strstr(format->iformat->name, "matroska") ? MatroskaSegmentEnd(v->path) : -1;
  av_packet_free(&packet);
  avformat_close_input(&format);
  if (pts.empty()) return Fail(error, v->path + " holds no frames");
  timing->zero = 0;
  if (base.num <= 0 || base.den <= 0) {
    // Without a time base, the frames follow each other at the stream's rate.
    for (size_t i = 0; i < pts.size(); ++i) pts[i] = (int64_t)i;
    timing->base_num = v->info.scale;
    timing->base_den = v->info.rate;
    timing->end = (int64_t)pts.size();
    timing->stamped = false;
    return true;
  }
  timing->base_num = base.num;
  timing->base_den = base.den;
  timing->stamped = true;
  timing->zero = v->zero;
  if (!all_timed) {
    TimesByDecoding(v, base, timing);
    if (pts.empty()) return Fail(error, v->path + " holds no frame that could be decoded");
    return true;
  }
  // Decoders give frames in presentation order, which with reordered frames
  // is not the packets'.
  std::sort(pts.begin(), pts.end());
  int64_t frame = std::max<int64_t>(av_rescale_q(1, AVRational{v->info.scale, v->info.rate}, base), 1);
  if (last_duration <= 0) last_duration = frame;
  timing->end = pts.back() + last_duration;
  // A file cut short (a download that stopped) ends before the length its
  // container states: the stream's own, or the file's, which any stream
  // (a longer sound track) may reach.
  int64_t frame_us = av_rescale_q(frame, base, AV_TIME_BASE_Q);
  char text[96];
  if (!timing->broken.empty()) {
  } else if (stated_end != AV_NOPTS_VALUE && stated_end - timing->end > 2 * frame) {
    snprintf(text, sizeof text, "its frames end at %.3f s of the %.3f s it states", (timing->end - pts[0]) * av_q2d(base),
             (stated_end - pts[0]) * av_q2d(base));
    timing->broken = text;
  } else if (stated_file_end != AV_NOPTS_VALUE && reached != AV_NOPTS_VALUE &&
             stated_file_end - reached > 2 * frame_us) {
    int64_t first_us = av_rescale_q(pts[0], base, AV_TIME_BASE_Q);
    snprintf(text, sizeof text, "its streams end at %.3f s of the %.3f s it states", (reached - first_us) / 1e6,
             (stated_file_end - first_us) / 1e6);
    timing->broken = text;
  } else if (file_bytes >= 0 && segment_end > file_bytes) {
    snprintf(text, sizeof text, "it ends at byte %lld of the %lld its Matroska Segment states", (long long)file_bytes,
             (long long)segment_end);
    timing->broken = text;
  } else if (last_cut_short) {
    timing->broken = "its last packet is cut short";
  }
  // The image sequence demuxer stops at the first number missing.
  std::string hole = v->sequence ? SequenceHole(v->path, pts.size()) : std::string();
  if (!hole.empty()) timing->broken = hole;
  return true;
}

bool DecodeFrame(VideoSource* v, int64_t* time, std::string* error) {
  error->clear();
  av_frame_unref(v->previous);
  av_frame_move_ref(v->previous, v->in.decoded);
  if (!NextFrame(&v->in)) {
    if (v->in.clean == 0 && v->in.failed > 0) return Fail(error, "no frame of the input decodes: " + v->in.failure);
    return false;
  }
  int64_t t = v->in.decoded->best_effort_timestamp;
  *time = t == AV_NOPTS_VALUE ? INT64_MIN : t;
  return true;
}

std::string InputBreak(const VideoSource* v) { return v->in.broken; }

long DecodeFailures(const VideoSource* v, std::string* reason) {
  *reason = v->in.failure;
  return v->in.failed;
}

bool ConvertVideoFrame(VideoSource* v, bool previous, std::vector<unsigned char>* frame, std::string* error) {
  error->clear();
  const AVFrame* f = previous ? v->previous : v->in.decoded;
  if (!f->data[0]) return Fail(error, "no frame decoded to convert");
  return Convert(v, f, frame, error);
}

bool SeekVideo(VideoSource* v, int64_t time) {
  // At or before `time`: the demuxer's own seek, or a search by timestamps.
  if (avformat_seek_file(v->in.format, v->in.stream, INT64_MIN, time, time, 0) < 0) return false;
  avcodec_flush_buffers(v->in.decoder);
  v->in.draining = false;
  v->in.broken.clear();
  return true;
}

void CloseVideo(VideoSource* v) {
  if (!v) return;
  sws_freeContext(v->scaler);
  av_frame_free(&v->scaled);
  av_frame_free(&v->previous);
  CloseDecoding(&v->in);
  av_dict_free(&v->open_options);
  delete v;
}
