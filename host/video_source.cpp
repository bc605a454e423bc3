#include "host/video_source.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <string.h>

struct VideoSource {
  AVFormatContext* format = nullptr;
  AVCodecContext* decoder = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* decoded = nullptr;
  SwsContext* scaler = nullptr;
  std::vector<unsigned char> bgra;  // with alpha: the frame before it is split
  std::string path;
  int stream = -1;
  bool with_alpha = false;
  bool draining = false;  // the demuxer is done; the decoder gives what it holds
  VideoInfo info = {};
};

namespace {

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// Reads the file once more on a second demuxer. It skips the stream probe: the
// decoding demuxer has done it, and without it the demuxer still gives the
// same packets (streams are numbered in the order they show up either way),
// while probing costs a few frames' reading.
int64_t CountPackets(const std::string& path, int stream) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return -1;
  int64_t count = 0;
  AVPacket* packet = av_packet_alloc();
  if (packet) {
    while (av_read_frame(format, packet) >= 0) {
      // Packets marked to be discarded (kept by a cut for decoding) show no frame.
      count += packet->stream_index == stream && !(packet->flags & AV_PKT_FLAG_DISCARD);
      av_packet_unref(packet);
    }
  } else {
    count = -1;
  }
  av_packet_free(&packet);
  avformat_close_input(&format);
  return count;
}

// VP9 carries alpha in side data that only libvpx decodes.
const AVCodec* FindDecoder(const AVCodecParameters* params, bool with_alpha) {
  if (with_alpha && params->codec_id == AV_CODEC_ID_VP9) {
    if (const AVCodec* libvpx = avcodec_find_decoder_by_name("libvpx-vp9")) return libvpx;
  }
  return avcodec_find_decoder(params->codec_id);
}

bool Fail(std::string* error, const std::string& reason) {
  *error = reason;
  return false;
}

// Converts the decoded frame into the host layout.
bool Convert(VideoSource* v, std::vector<unsigned char>* out, std::string* error) {
  const AVFrame* f = v->decoded;
  int w = v->info.width, h = v->info.height;
  if (f->width != w || f->height != h) return Fail(error, "the video changes size mid-stream");
  AVPixelFormat target = v->with_alpha ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24;
  v->scaler = sws_getCachedContext(v->scaler, w, h, (AVPixelFormat)f->format, w, h, target,
                                   SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!v->scaler) return Fail(error, "cannot convert the video's pixels");
  // The frame's own colour matrix and range; swscale would assume BT.601
  // limited range. Ignored for RGB inputs.
  int matrix = f->colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : (int)f->colorspace;
  sws_setColorspaceDetails(v->scaler, sws_getCoefficients(matrix), f->color_range == AVCOL_RANGE_JPEG,
                           sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
  int host_width = v->with_alpha ? 2 * w : w;
  size_t stride = ((size_t)host_width * 3 + 3) / 4 * 4;
  // Every byte but the rows' padding is overwritten; the padding stays zero
  // from the buffer's first use.
  out->resize(stride * (size_t)h);
  if (!v->with_alpha) {
    // Writing from the last row upwards turns the picture bottom-up.
    uint8_t* planes[4] = {out->data() + stride * (size_t)(h - 1)};
    int strides[4] = {-(int)stride};
    sws_scale(v->scaler, f->data, f->linesize, 0, h, planes, strides);
    return true;
  }
  v->bgra.resize((size_t)w * 4 * (size_t)h);
  uint8_t* planes[4] = {v->bgra.data()};
  int strides[4] = {w * 4};
  sws_scale(v->scaler, f->data, f->linesize, 0, h, planes, strides);
  for (int y = 0; y < h; ++y) {
    const unsigned char* src = v->bgra.data() + (size_t)y * w * 4;
    unsigned char* row = out->data() + (size_t)(h - 1 - y) * stride;
    for (int x = 0; x < w; ++x, src += 4) {
      memcpy(row + 3 * x, src, 3);
      memset(row + 3 * (w + x), src[3], 3);
    }
  }
  return true;
}

}  // namespace

VideoSource* OpenVideo(const std::string& path, bool with_alpha, std::string* error) {
  av_log_set_level(AV_LOG_QUIET);  // problems are reported in one line of our own
  VideoSource* v = new VideoSource;
  v->path = path;
  v->with_alpha = with_alpha;
  int rc = avformat_open_input(&v->format, path.c_str(), nullptr, nullptr);
  if (rc < 0) {
    *error = "cannot open " + path + ": " + AvError(rc);
    CloseVideo(v);
    return nullptr;
  }
  const AVCodec* codec = nullptr;
  if (avformat_find_stream_info(v->format, nullptr) < 0 ||
      (v->stream = av_find_best_stream(v->format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)) < 0) {
    *error = path + " has no video stream";
    CloseVideo(v);
    return nullptr;
  }
  AVStream* st = v->format->streams[v->stream];
  codec = FindDecoder(st->codecpar, with_alpha);
  v->decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
  v->packet = av_packet_alloc();
  v->decoded = av_frame_alloc();
  if (!v->decoder || !v->packet || !v->decoded || avcodec_parameters_to_context(v->decoder, st->codecpar) < 0 ||
      avcodec_open2(v->decoder, codec, nullptr) < 0) {
    *error = "cannot decode the video of " + path;
    CloseVideo(v);
    return nullptr;
  }
  const AVPixFmtDescriptor* pixels = av_pix_fmt_desc_get(v->decoder->pix_fmt);
  // VP9's alpha travels beside the picture, flagged by the container.
  const AVDictionaryEntry* alpha_mode = av_dict_get(st->metadata, "alpha_mode", nullptr, 0);
  bool vp9_alpha = st->codecpar->codec_id == AV_CODEC_ID_VP9 && alpha_mode && strcmp(alpha_mode->value, "1") == 0 &&
                   strcmp(codec->name, "libvpx-vp9") == 0;
  if (with_alpha && !vp9_alpha && (!pixels || !(pixels->flags & AV_PIX_FMT_FLAG_ALPHA))) {
    *error = path + " has no alpha channel";
    CloseVideo(v);
    return nullptr;
  }
  AVRational fps = av_guess_frame_rate(v->format, st, nullptr);
  v->info.width = v->decoder->width;
  v->info.height = v->decoder->height;
  v->info.rate = fps.num;
  v->info.scale = fps.den;
  if (v->info.width <= 0 || v->info.height <= 0 || fps.num <= 0 || fps.den <= 0) {
    *error = path + " has no usable frame size or rate";
    CloseVideo(v);
    return nullptr;
  }
  return v;
}

VideoInfo GetVideoInfo(const VideoSource* video) { return video->info; }

int64_t CountVideoFrames(const VideoSource* video, std::string* error) {
  int64_t count = CountPackets(video->path, video->stream);
  if (count <= 0) *error = video->path + (count == 0 ? " holds no frames" : " cannot be read to count its frames");
  return count < 0 ? 0 : count;
}

bool ReadFrame(VideoSource* v, std::vector<unsigned char>* frame, std::string* error) {
  error->clear();
  for (;;) {
    int rc = avcodec_receive_frame(v->decoder, v->decoded);
    if (rc == 0) {
      bool ok = Convert(v, frame, error);
      av_frame_unref(v->decoded);
      return ok;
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

void CloseVideo(VideoSource* v) {
  if (!v) return;
  sws_freeContext(v->scaler);
  av_frame_free(&v->decoded);
  av_packet_free(&v->packet);
  avcodec_free_context(&v->decoder);
  avformat_close_input(&v->format);
  delete v;
}
