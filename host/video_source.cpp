#include "host/video_source.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <math.h>
#include <string.h>

#include <algorithm>

#include "host/host_frame.h"
#include "host/image_sequence.h"

struct VideoSource {
  AVFormatContext* format = nullptr;
  AVCodecContext* decoder = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* decoded = nullptr;
  SwsContext* scaler = nullptr;
  // The picture converted and scaled, before it is turned, split and put
  // bottom-up. libswscale's vector code writes whole blocks past a row's
  // end, so it converts into a frame with FFmpeg's own padding, never
  // straight into the host's rows.
  AVFrame* scaled = nullptr;
  AVDictionary* open_options = nullptr;  // the demuxer's, for the second reader too
  std::string path;
  int stream = -1;
  int picture_width = 0;  // as decoded
  int picture_height = 0;
  int scaled_width = 0;  // the picture scaled, before it is turned
  int scaled_height = 0;
  int rotation = 0;  // degrees clockwise
  bool draining = false;  // the demuxer is done; the decoder gives what it holds
  VideoInfo info = {};
};

namespace {

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

bool Fail(std::string* error, const std::string& reason) {
  *error = reason;
  return false;
}

// Opens `path` with the options the video was opened with.
int OpenInput(const VideoSource* v, AVFormatContext** format) {
  AVDictionary* options = nullptr;
  av_dict_copy(&options, v->open_options, 0);
  int rc = avformat_open_input(format, v->path.c_str(), nullptr, &options);
  av_dict_free(&options);
  return rc;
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

// The output picture's size: the user's, the other side following the
// picture's shape (its pixels' aspect included) when only one is given.
void OutputSize(const VideoSource* v, const VideoOptions& o, const AVRational sample_aspect, int* width, int* height) {
  bool turned = v->rotation == 90 || v->rotation == 270;
  double stored = (double)v->picture_width / v->picture_height;
  if (sample_aspect.num > 0 && sample_aspect.den > 0) stored *= av_q2d(sample_aspect);
  double shown = turned ? 1 / stored : stored;
  *width = turned ? v->picture_height : v->picture_width;
  *height = turned ? v->picture_width : v->picture_height;
  if (o.width > 0) *width = o.width;
  if (o.height > 0) *height = o.height;
  if (o.width > 0 && o.height <= 0) *height = (int)std::max(1L, lround(o.width / shown));
  if (o.height > 0 && o.width <= 0) *width = (int)std::max(1L, lround(o.height * shown));
}

// Converts the decoded frame into the host layout.
bool Convert(VideoSource* v, std::vector<unsigned char>* out, std::string* error) {
  const AVFrame* f = v->decoded;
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
    if (av_frame_get_buffer(v->scaled, 0) < 0) return Fail(error, "out of memory for a frame");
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
  VideoSource* v = new VideoSource;
  v->path = path;
  if (IsImageSequence(path)) {
    av_dict_set(&v->open_options, "framerate",
                (std::to_string(o.sequence_rate) + "/" + std::to_string(o.sequence_scale)).c_str(), 0);
    long first = FirstSequenceNumber(path);
    if (first > 0) av_dict_set_int(&v->open_options, "start_number", first, 0);
  }
  int rc = OpenInput(v, &v->format);
  if (rc < 0) return Refuse(v, error, "cannot open " + path + ": " + AvError(rc));
  if (avformat_find_stream_info(v->format, nullptr) < 0 ||
      (v->stream = av_find_best_stream(v->format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)) < 0)
    return Refuse(v, error, path + " has no video stream");
  AVStream* st = v->format->streams[v->stream];
  const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
  bool side_alpha = HasSideAlpha(st) && o.alpha != 0;
  if (side_alpha) {
    if (const AVCodec* libvpx = SideAlphaDecoder(st)) codec = libvpx;
    else side_alpha = false, v->info.note = path + "'s alpha is not available: FFmpeg here lacks libvpx's decoder";
  }
  v->decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
  v->packet = av_packet_alloc();
  v->decoded = av_frame_alloc();
  v->scaled = av_frame_alloc();
  if (!v->decoder || !v->packet || !v->decoded || !v->scaled || avcodec_parameters_to_context(v->decoder, st->codecpar) < 0 ||
      avcodec_open2(v->decoder, codec, nullptr) < 0)
    return Refuse(v, error, "cannot decode the video of " + path);
  const AVPixFmtDescriptor* pixels = av_pix_fmt_desc_get(v->decoder->pix_fmt);
  bool has_alpha = side_alpha || (pixels && (pixels->flags & AV_PIX_FMT_FLAG_ALPHA));
  if (o.alpha == 1 && !has_alpha) return Refuse(v, error, path + " has no alpha channel");
  v->info.alpha = o.alpha == 1 || (o.alpha < 0 && has_alpha);
  AVRational fps = av_guess_frame_rate(v->format, st, nullptr);
  v->picture_width = v->decoder->width;
  v->picture_height = v->decoder->height;
  v->info.rate = fps.num;
  v->info.scale = fps.den;
  if (v->picture_width <= 0 || v->picture_height <= 0 || fps.num <= 0 || fps.den <= 0)
    return Refuse(v, error, path + " has no usable frame size or rate");
  v->rotation = o.autorotate ? DisplayRotation(st) : 0;
  OutputSize(v, o, st->codecpar->sample_aspect_ratio, &v->info.width, &v->info.height);
  // As the module refuses frames past 4 GiB, but before the first is made.
  uint64_t frame_bytes = (uint64_t)HostFrameStride(v->info.alpha ? 2 * v->info.width : v->info.width) * v->info.height;
  if (v->info.width > 65535 || v->info.height > 65535 || frame_bytes > UINT32_MAX)
    return Refuse(v, error, "an output of " + std::to_string(v->info.width) + "x" + std::to_string(v->info.height) +
                                " is too large");
  bool turned = v->rotation == 90 || v->rotation == 270;
  v->scaled_width = turned ? v->info.height : v->info.width;
  v->scaled_height = turned ? v->info.width : v->info.height;
  return v;
}

VideoInfo GetVideoInfo(const VideoSource* video) { return video->info; }

bool ReadSourceTiming(const VideoSource* v, SourceTiming* timing, std::string* error) {
  // A second demuxer, which skips the stream probe: the decoding demuxer has
  // done it, and without it the demuxer still gives the same packets
  // (streams are numbered in the order they show up either way), while
  // probing costs a few frames' reading.
  AVFormatContext* format = nullptr;
  AVPacket* packet = av_packet_alloc();
  if (!packet || OpenInput(v, &format) < 0) {
    av_packet_free(&packet);
    return Fail(error, v->path + " cannot be read to count its frames");
  }
  std::vector<int64_t>& pts = timing->pts;
  pts.clear();
  bool all_timed = true;
  int64_t last = INT64_MIN, last_duration = 0;
  while (av_read_frame(format, packet) >= 0) {
    // Packets marked to be discarded (kept by a cut for decoding) show no frame.
    if (packet->stream_index == v->stream && !(packet->flags & AV_PKT_FLAG_DISCARD)) {
      all_timed = all_timed && packet->pts != AV_NOPTS_VALUE;
      pts.push_back(packet->pts);
      if (packet->pts >= last) last = packet->pts, last_duration = packet->duration;
    }
    av_packet_unref(packet);
  }
  AVRational base = v->stream < (int)format->nb_streams ? format->streams[v->stream]->time_base : AVRational{0, 1};
  av_packet_free(&packet);
  avformat_close_input(&format);
  if (pts.empty()) return Fail(error, v->path + " holds no frames");
  if (!all_timed || base.num <= 0 || base.den <= 0) {
    // Without timestamps, the frames follow each other at the stream's rate.
    for (size_t i = 0; i < pts.size(); ++i) pts[i] = (int64_t)i;
    timing->base_num = v->info.scale;
    timing->base_den = v->info.rate;
    timing->end = (int64_t)pts.size();
    timing->stamped = false;
    return true;
  }
  // Decoders give frames in presentation order, which with reordered frames
  // is not the packets'.
  std::sort(pts.begin(), pts.end());
  timing->base_num = base.num;
  timing->base_den = base.den;
  timing->stamped = true;
  if (last_duration <= 0) last_duration = av_rescale_q(1, AVRational{v->info.scale, v->info.rate}, base);
  timing->end = pts.back() + std::max<int64_t>(last_duration, 1);
  return true;
}

bool DecodeFrame(VideoSource* v, int64_t* time, std::string* error) {
  error->clear();
  av_frame_unref(v->decoded);
  for (;;) {
    int rc = avcodec_receive_frame(v->decoder, v->decoded);
    if (rc == 0) {
      int64_t t = v->decoded->best_effort_timestamp;
      *time = t == AV_NOPTS_VALUE ? INT64_MIN : t;
      return true;
    }
    if (rc == AVERROR_EOF) return false;
    if (rc != AVERROR(EAGAIN)) return Fail(error, "cannot decode a frame: " + AvError(rc));
    if (v->draining) return false;
    rc = av_read_frame(v->format, v->packet);
    if (rc == AVERROR_EOF) {
      v->draining = true;
      avcodec_send_packet(v->decoder, nullptr);
      continue;
    }
    if (rc < 0) return Fail(error, "cannot read the input: " + AvError(rc));
    if (v->packet->stream_index == v->stream) rc = avcodec_send_packet(v->decoder, v->packet);
    av_packet_unref(v->packet);
    if (rc < 0) return Fail(error, "cannot decode a frame: " + AvError(rc));
  }
}

bool ConvertFrame(VideoSource* v, std::vector<unsigned char>* frame, std::string* error) {
  error->clear();
  if (!v->decoded->data[0]) return Fail(error, "no frame decoded to convert");
  return Convert(v, frame, error);
}

bool SeekVideo(VideoSource* v, int64_t time) {
  // At or before `time`: the demuxer's own seek, or a search by timestamps.
  if (avformat_seek_file(v->format, v->stream, INT64_MIN, time, time, 0) < 0) return false;
  avcodec_flush_buffers(v->decoder);
  v->draining = false;
  return true;
}

void CloseVideo(VideoSource* v) {
  if (!v) return;
  sws_freeContext(v->scaler);
  av_frame_free(&v->decoded);
  av_frame_free(&v->scaled);
  av_packet_free(&v->packet);
  avcodec_free_context(&v->decoder);
  avformat_close_input(&v->format);
  av_dict_free(&v->open_options);
  delete v;
}
