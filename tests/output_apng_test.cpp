// The output routine driven by a fake host: the file's chunks, the order of
// the host calls, stopping, failures, and requests it must refuse.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <png.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "apng/output_apng.h"
#include "tests/controls/standin_controls.h"
#include "platform/windows_api.h"
#include "plugin/settings.h"
#include "tests/fake_host.h"
#include "tests/replacement_cases.h"
#include "tests/test_support.h"

namespace {

class OutputApngTest : public testing::Test {
 protected:
  void SetUp() override {
    StandinReset();
    apng_settings = ApngSettings{};
  }
  void TearDown() override {
    StandinReset();
    apng_settings = ApngSettings{};
    StandinCounts left = StandinOutstanding();
    EXPECT_EQ(left.blocks + left.streams + left.bitmaps + left.gdiplus_sessions + left.gdip_objects, 0);
  }
};

// Chunk types in file order, so that whole chunk layouts can be compared with one expectation.
std::vector<std::string> Types(const std::vector<Chunk>& chunks) {
  std::vector<std::string> types;
  for (const Chunk& c : chunks) types.push_back(c.type);
  return types;
}

// Checks every CRC and returns the chunks of the file at `path`.
std::vector<Chunk> FileChunks(const std::string& path) {
  Bytes file = ReadFile(path);
  EXPECT_GE(file.size(), 8u);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 8), (Bytes{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}));
  std::vector<Chunk> chunks = ReadChunks(file);
  // Each chunk's stored CRC must equal the one zlib computes over the chunk, so a chunk with a
  // damaged CRC fails the test even when its layout is right.
  for (const Chunk& c : chunks) EXPECT_EQ(c.stored_crc, ZlibChunkCrc(c)) << c.type;
  return chunks;
}

// The sequence numbers of fcTL and fdAT chunks, in file order.
std::vector<uint32_t> Sequence(const std::vector<Chunk>& chunks) {
  std::vector<uint32_t> seq;
  for (const Chunk& c : chunks)
    if (c.type == "fcTL" || c.type == "fdAT") seq.push_back(Be32(c.data.data()));
  return seq;
}

// Returns the first chunk of that type, or nullptr when there is none; callers that dereference it
// directly expect the chunk to exist.
const Chunk* Find(const std::vector<Chunk>& chunks, const std::string& type) {
  for (const Chunk& c : chunks)
    if (c.type == type) return &c;
  return nullptr;
}

// The data of the first chunk of `type` in the file at `path`; empty if none.
Bytes FirstChunkData(const std::string& path, const std::string& type) {
  std::vector<Chunk> chunks = FileChunks(path);
  const Chunk* chunk = Find(chunks, type);
  return chunk ? chunk->data : Bytes();
}

// A character device made in the test's folder, as the system's own
// (1, 3) is the null device, (1, 7) the full one; empty if not permitted.
std::string MakeDevice(const std::string& name, unsigned minor) {
  std::string path = TempPath(name);
  // mknod of a character device normally needs privilege; on failure the empty path tells the
  // caller to skip instead of failing.
  if (mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minor)) != 0) return std::string();
  return path;
}

// Re-emits the encoder's PNG as another encoder might: ancillary chunks
// around the image data, and the zlib stream spread over three IDAT chunks,
// one of them empty.
void SplitIdatWithExtras(const unsigned char* png, size_t size, IStream* stream) {
  Bytes in(png, png + size);
  Bytes zlib;
  Bytes out(in.begin(), in.begin() + 8);
  for (const Chunk& c : ReadChunks(in)) {
    if (c.type == "IHDR") {
      // Three ancillary chunks are inserted right after IHDR, so the output routine must skip
      // chunks between IHDR and the image data.
      out = out + MakeChunk("IHDR", c.data) + MakeChunk("sRGB", {0}) + MakeChunk("gAMA", {0, 0, 0xB1, 0x8F}) +
            MakeChunk("pHYs", {0, 0, 0x0E, 0xC3, 0, 0, 0x0E, 0xC3, 1});
    } else if (c.type == "IDAT") {
      // Concatenating every IDAT recovers the single zlib stream, however the encoder split it.
      zlib = zlib + c.data;
    }
  }
  // The stream is cut at a third of its length, for example 100 bytes become 33 and 67, with an
  // empty IDAT between the two pieces and an unknown chunk after IEND.
  size_t third = zlib.size() / 3;
  out = out + MakeChunk("IDAT", Bytes(zlib.begin(), zlib.begin() + third)) + MakeChunk("IDAT", {}) +
        MakeChunk("IDAT", Bytes(zlib.begin() + third, zlib.end())) + MakeChunk("tEXt", Bytes{'a', 0, 'b'}) +
        MakeChunk("IEND", {}) + MakeChunk("zzZz", {1, 2});
  stream->Write(out.data(), (ULONG)out.size(), nullptr);
}

TEST_F(OutputApngTest, OneFrameFile) {
  FakeHost host;
  host.frame_count = 1;
  host.Run();
  ASSERT_EQ(host.result, 1);
  std::vector<Chunk> chunks = FileChunks(host.path);
  EXPECT_EQ(Types(chunks), (std::vector<std::string>{"IHDR", "acTL", "fcTL", "IDAT", "tEXt", "IEND"}));
  EXPECT_EQ(Find(chunks, "acTL")->data, (Bytes{0, 0, 0, 1, 0, 0, 0, 0}));
  EXPECT_EQ(host.calls, FakeHost::ExpectedCalls(1, 1, false));
}

TEST_F(OutputApngTest, ThreeFramesNumberEveryControlAndDataChunk) {
  FakeHost host;
  host.width = 1024;  // frames of noise over 2 MiB: several 1 MiB IDAT chunks each
  host.height = 600;
  long startups = StandinCallCount(kStandinStartup);
  host.Run();
  ASSERT_EQ(host.result, 1);
  EXPECT_EQ(StandinCallCount(kStandinStartup) - startups, 3);  // the image library runs once per frame
  EXPECT_EQ(host.calls, FakeHost::ExpectedCalls(3, 3, false));
  std::vector<Chunk> chunks = FileChunks(host.path);
  // Each frame's noise spreads over several IDAT chunks; none is dropped.
  size_t fdats = 0;
  for (const Chunk& c : chunks) fdats += c.type == "fdAT";
  // Frame 0 goes into IDAT, so fdAT chunks come only from frames 1 and 2; each of those needs at
  // least two chunks, giving at least four.
  EXPECT_GE(fdats, 4u);
  std::vector<uint32_t> seq = Sequence(chunks);
  // fcTL and fdAT share one counter that starts at 0 and rises by one with no gap.
  for (size_t i = 0; i < seq.size(); ++i) EXPECT_EQ(seq[i], i);
  EXPECT_EQ(Find(chunks, "acTL")->data, (Bytes{0, 0, 0, 3, 0, 0, 0, 0}));
  // Bytes 4 to 25 of every fcTL, after the sequence number, must be identical; they begin with the
  // 1024 x 600 size set above and zero offsets.
  const Bytes fctl_rest = {0, 0, 0x04, 0x00, 0, 0, 0x02, 0x58, 0, 0, 0, 0, 0, 0, 0, 0, 0x03, 0xE9, 0x75, 0x30, 0, 0};
  for (const Chunk& c : chunks) {
    if (c.type != "fcTL") continue;
    EXPECT_EQ(Bytes(c.data.begin() + 4, c.data.end()), fctl_rest);
  }
  EXPECT_EQ(Types(chunks).back(), "IEND");
  // The chunk just before IEND is the text chunk, compared byte for byte.
  EXPECT_EQ(chunks[chunks.size() - 2].data, (Bytes{'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'f', 'f', 'f', 'f',
                                                   'f', 'f', 'f', 'f'}));
}

TEST_F(OutputApngTest, SeveralIdatChunksBecomeConsecutiveFdatAndOtherChunksAreDropped) {
  StandinSetSaveHook(SplitIdatWithExtras);
  FakeHost host;
  host.Run();
  ASSERT_EQ(host.result, 1);
  std::vector<Chunk> chunks = FileChunks(host.path);
  EXPECT_EQ(Types(chunks),
            (std::vector<std::string>{"IHDR", "acTL", "fcTL", "IDAT", "IDAT", "IDAT", "fcTL", "fdAT", "fdAT",
                                      "fdAT", "fcTL", "fdAT", "fdAT", "fdAT", "tEXt", "IEND"}));
  // Nine numbers: fcTL 0, fcTL 1 with fdAT 2 to 4, fcTL 5 with fdAT 6 to 8; the three IDAT chunks
  // of frame 0 carry none.
  EXPECT_EQ(Sequence(chunks), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  // Index 8 is the second fdAT of frame 1, the one made from the empty middle IDAT.
  EXPECT_EQ(chunks[8].data.size(), 4u);  // the empty IDAT: a sequence number alone
  // The default image is the first frame, as any PNG decoder sees it.
  Bytes file = ReadFile(host.path);
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&image, file.data(), file.size()));
  image.format = PNG_FORMAT_RGBA;
  Bytes rgba(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr));
  EXPECT_TRUE(rgba == ExpectedRgba(host.frames[0], host.width, host.height, false));
}

TEST_F(OutputApngTest, OpacityModeHalvesTheWidthEverywhere) {
  apng_settings.right_half_opacity = 5;  // any non-zero value
  FakeHost host;
  host.width = 641;
  host.mask_right = true;
  host.Run();
  ASSERT_EQ(host.result, 1);
  int ihdrs = 0, fctls = 0;
  for (const Chunk& c : FileChunks(host.path)) {
    if (c.type == "IHDR") {
      ++ihdrs;
      // IHDR starts with the width; 641 halved with integer division gives 320.
      EXPECT_EQ(Be32(&c.data[0]), 320u);
    } else if (c.type == "fcTL") {
      ++fctls;
      // In fcTL the width follows the 4-byte sequence number.
      EXPECT_EQ(Be32(&c.data[4]), 320u);
    }
  }
  EXPECT_EQ(ihdrs, 1);
  EXPECT_EQ(fctls, 3);
}

TEST_F(OutputApngTest, NullFrameFailsAndLeavesNoFile) {
  FakeHost host;
  // The host hands back no frame for frame 1, after frame 0 has already been encoded.
  host.null_frame_at = 1;
  host.Run();
  EXPECT_EQ(host.result, 0);
  EXPECT_EQ(host.calls, FakeHost::ExpectedCallsFailingAt(1, 3));
  EXPECT_FALSE(FileExists(host.path));
}

TEST_F(OutputApngTest, EncodingFailureOnALaterFrameFails) {
  StandinFailCall(kStandinSave, 2);
  FakeHost host;
  host.frame_count = 4;
  host.Run();
  EXPECT_EQ(host.result, 0);
  EXPECT_EQ(host.calls, FakeHost::ExpectedCallsFailingAt(2, 4));
  EXPECT_FALSE(FileExists(host.path));
}

TEST_F(OutputApngTest, StopKeepsTheFramesWrittenAndCorrectsTheFrameCount) {
  FakeHost host;
  host.frame_count = 5;
  host.abort_at = 2;
  host.Run();
  EXPECT_EQ(host.result, 1);
  EXPECT_EQ(host.calls, FakeHost::ExpectedCalls(2, 5, true));
  std::vector<Chunk> chunks = FileChunks(host.path);
  EXPECT_EQ(Types(chunks),
            (std::vector<std::string>{"IHDR", "acTL", "fcTL", "IDAT", "fcTL", "fdAT", "tEXt", "IEND"}));
  // After a stop at frame 2 in a seekable file, the frame count in acTL is rewritten from the
  // announced 3 to the 2 frames written.
  EXPECT_EQ(Find(chunks, "acTL")->data, (Bytes{0, 0, 0, 2, 0, 0, 0, 0}));
}

TEST_F(OutputApngTest, StopBeforeTheFirstFrameLeavesNoFile) {
  FakeHost host;
  host.abort_at = 0;
  host.Run();
  EXPECT_EQ(host.result, 1);
  // A stop is not a failure: the result stays 1 even when no frame was written.
  EXPECT_EQ(host.calls, FakeHost::ExpectedCalls(0, 3, true));
  EXPECT_FALSE(FileExists(host.path));
}

// What a stop before the first frame leaves at each kind of path: the path
// as it was, whatever links lead to.
TEST_F(OutputApngTest, StopBeforeTheFirstFrameLeavesEveryPathAsItWas) {
  struct Case {
    const char* name;
    std::function<std::string()> make;  // the path handed over; empty: skip
    std::function<void(const std::string&)> check;
  };
  // With follow false, lstat reports the link itself rather than its target, which is how the link
  // cases below check that the path is still a link.
  auto kind = [](const std::string& path, bool follow) {
    struct stat st = {};
    EXPECT_EQ(follow ? stat(path.c_str(), &st) : lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & S_IFMT;
  };
  const Case cases[] = {
      {"new file", [] { return TempPath("new.png"); },
       [](const std::string& p) { EXPECT_FALSE(FileExists(p)); }},
      {"existing file", [] {
         std::string p = TempPath("old.png");
         WriteFile(p, {'o', 'l', 'd'});
         return p;
       },
       [&](const std::string& p) {
         EXPECT_EQ(kind(p, false), (mode_t)S_IFREG);
         EXPECT_EQ(ReadFile(p), (Bytes{'o', 'l', 'd'}));
       }},
      {"link to an existing file", [] {
         std::string target = TempPath("target.png");
         WriteFile(target, {'o', 'l', 'd'});
         std::string link = TempPath("link.png");
         EXPECT_EQ(symlink(target.c_str(), link.c_str()), 0);
         return link;
       },
       [&](const std::string& p) {
         EXPECT_EQ(kind(p, false), (mode_t)S_IFLNK);
         EXPECT_EQ(ReadFile(TempPath("target.png")), (Bytes{'o', 'l', 'd'}));
       }},
      {"link to a missing file", [] {
         std::string link = TempPath("dangling.png");
         EXPECT_EQ(symlink(TempPath("made.png").c_str(), link.c_str()), 0);
         return link;
       },
       [&](const std::string& p) {
         EXPECT_EQ(kind(p, false), (mode_t)S_IFLNK);
         EXPECT_FALSE(FileExists(TempPath("made.png")));
       }},
      {"null device", [] { return MakeDevice("null", 3); },
       [&](const std::string& p) { EXPECT_EQ(kind(p, false), (mode_t)S_IFCHR); }},
  };
  for (const Case& c : cases) {
    std::string path = c.make();
    // Only the device case can produce an empty path.
    if (path.empty()) {
      printf("skipped \"%s\": cannot make a device node here\n", c.name);
      continue;
    }
    FakeHost host;
    host.path = path;
    host.abort_at = 0;
    host.Run();
    EXPECT_EQ(host.result, 1) << c.name;
    EXPECT_EQ(host.calls, FakeHost::ExpectedCalls(0, 3, true)) << c.name;
    // Each check looks at the path itself and, for links, at what the link pointed to.
    c.check(path);
  }
}

// Reads everything written into a named pipe made in the test's folder.
struct PipeReader {
  std::string path;
  Bytes got;
  std::thread reader;

  explicit PipeReader(const std::string& name) : path(TempPath(name)) {
    EXPECT_EQ(mkfifo(path.c_str(), 0666), 0);
    // got is written only by this thread and is read in Finish only after join, which orders the
    // two.
    reader = std::thread([this] {
      // Opening a FIFO for reading blocks until a writer opens it.
      int fd = open(path.c_str(), O_RDONLY);
      if (fd < 0) return;
      unsigned char buffer[65536];
      ssize_t n;
      while ((n = read(fd, buffer, sizeof buffer)) > 0) got.insert(got.end(), buffer, buffer + n);
      close(fd);
    });
  }
  // Waits for the writer's end; returns what came through.
  Bytes Finish() {
    // Should the writer never have opened the pipe, this releases the reader.
    int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) close(fd);
    reader.join();
    return got;
  }
};

TEST_F(OutputApngTest, APipeIsWrittenFrontToBack) {
  // -1 runs every frame; 2 stops after two of the four frames.
  for (int abort_at : {-1, 2}) {
    FakeHost host;
    host.frame_count = 4;
    host.abort_at = abort_at;
    // Each pass gets its own FIFO name, and the reader thread starts before Run, so the export's
    // open of the pipe has a reader to pair with.
    PipeReader pipe("pipe" + std::to_string(abort_at));
    host.path = pipe.path;
    host.Run();
    Bytes got = pipe.Finish();
    // A negative abort_at means all four frames are written.
    int frames = abort_at < 0 ? 4 : abort_at;
    EXPECT_EQ(host.result, 1) << abort_at;
    EXPECT_EQ(host.calls, FakeHost::ExpectedCalls(frames, 4, abort_at >= 0)) << abort_at;
    struct stat st = {};
    EXPECT_EQ(lstat(pipe.path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_GE(got.size(), 8u);
    std::vector<Chunk> chunks = ReadChunks(got);
    for (const Chunk& c : chunks) EXPECT_EQ(c.stored_crc, ZlibChunkCrc(c)) << c.type;
    std::vector<std::string> want = {"IHDR", "acTL", "fcTL", "IDAT"};
    for (int k = 1; k < frames; ++k) want.insert(want.end(), {"fcTL", "fdAT"});
    want.insert(want.end(), {"tEXt", "IEND"});
    EXPECT_EQ(Types(chunks), want) << abort_at;
    // A pipe cannot go back: after a stop the count stays as announced.
    EXPECT_EQ(Find(chunks, "acTL")->data, (Bytes{0, 0, 0, 4, 0, 0, 0, 0})) << abort_at;
  }
}

// The export must write into a device without replacing it: afterwards the node is still a
// character device with the same numbers.
TEST_F(OutputApngTest, ADeviceIsWrittenAndKept) {
  std::string null = MakeDevice("null", 3);
  if (null.empty()) GTEST_SKIP() << "cannot make a device node here (mknod needs root)";
  for (int abort_at : {-1, 1}) {
    FakeHost host;
    host.path = null;
    host.abort_at = abort_at;
    host.Run();
    EXPECT_EQ(host.result, 1) << abort_at;
    EXPECT_EQ(host.calls, FakeHost::ExpectedCalls(abort_at < 0 ? 3 : abort_at, 3, abort_at >= 0));
    struct stat st = {};
    EXPECT_EQ(lstat(null.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(st.st_rdev, makedev(1, 3));
  }
}

// Every case must fail with no host callback, no file left, and a result of 0.
TEST_F(OutputApngTest, UnusableRequestsAreRefusedBeforeAnything) {
  struct Case {
    const char* name;
    std::function<void(FakeHost*)> setup;
    void (*edit)(OutputRequest*);
  };
  // setup changes the host before the run; each edit shown clears one field of the OutputRequest.
  const Case cases[] = {
      {"no frames", [](FakeHost* h) { h->frame_count = 0; }, nullptr},
      {"negative frames", [](FakeHost* h) { h->frame_count = -1; }, nullptr},
      {"rate 0", [](FakeHost* h) { h->rate = 0; }, nullptr},
      {"negative rate", [](FakeHost* h) { h->rate = -30000; }, nullptr},
      {"scale 0", [](FakeHost* h) { h->scale = 0; }, nullptr},
      {"negative scale", [](FakeHost* h) { h->scale = -1; }, nullptr},
      {"width 0", [](FakeHost* h) { h->width = 0; }, nullptr},
      {"negative height", [](FakeHost* h) { h->height = -8; }, nullptr},
      {"opacity halves width 1 to 0",
       [](FakeHost* h) {
         h->width = 1;
         apng_settings.right_half_opacity = 1;
       },
       nullptr},
      {"pixels beyond 32 bits",
       [](FakeHost* h) {
         // 65536 x 16384 is 2^30 pixels, 2^32 bytes at four bytes each, four bytes more than the
         // largest size accepted in the next test.
         h->width = 65536;
         h->height = 16384;
       },
       nullptr},
      {"pixels of exactly 2^32 bytes",
       [](FakeHost* h) {
         // 2^28 x 4 is also 2^30 pixels, so 2^32 bytes.
         h->width = 1 << 28;
         h->height = 4;
       },
       nullptr},
      {"a row of 2^31 bytes in a frame that fits 32 bits",
       [](FakeHost* h) {
         // One row of 2^29 pixels is 2^31 bytes, even though the whole frame is only 2^31 bytes.
         h->width = 1 << 29;
         h->height = 1;
       },
       nullptr},
      {"opacity: an output row of 2^31 bytes",
       [](FakeHost* h) {
         // Opacity mode halves 2^30 to 2^29 pixels per output row, that is 2^31 bytes.
         h->width = 1 << 30;
         h->height = 1;
         apng_settings.right_half_opacity = 1;
       },
       nullptr},
      {"no path", nullptr, [](OutputRequest* r) { r->save_path = nullptr; }},
      {"no get_frame", nullptr, [](OutputRequest* r) { r->get_frame = nullptr; }},
      {"no is_abort", nullptr, [](OutputRequest* r) { r->is_abort = nullptr; }},
      {"no show_progress", nullptr, [](OutputRequest* r) { r->show_progress = nullptr; }},
      {"no after_frame", nullptr, [](OutputRequest* r) { r->after_frame = nullptr; }},
      {"folder missing", [](FakeHost* h) { h->path = TempPath("missing/out.png"); }, nullptr},
  };
  for (const Case& c : cases) {
    // apng_settings is reset for every case, since some setups turn on opacity mode.
    apng_settings = ApngSettings{};
    FakeHost host;
    host.path = TempPath("refused.png");
    if (c.setup) c.setup(&host);
    host.Run(c.edit);
    EXPECT_EQ(host.result, 0) << c.name;
    EXPECT_TRUE(host.calls.empty()) << c.name;
    EXPECT_FALSE(FileExists(host.path)) << c.name;
  }
  // A null request is refused as well, returning 0.
  EXPECT_EQ(OutputApng(nullptr), 0);
}

// The largest sizes the encoder takes pass the request check: the export
// starts (the host stops it before the first frame, so nothing is encoded).
TEST_F(OutputApngTest, TheLargestEncodableSizesAreAccepted) {
  struct Case {
    int width, height, opacity;
  };
  // Each size sits just under a limit refused in the previous test, so together the two tests pin
  // the limits from both sides.
  const Case cases[] = {
      {(1 << 29) - 1, 1, 0},          // a row of 2^31 - 4 bytes
      {(1 << 30) - 1, 1, 1},          // the same output row, from a host frame twice as wide
      {357913941, 3, 0},              // 2^32 - 4 bytes of pixels
      {16383, 65537, 0},              // 4294770684 bytes, every row small
  };
  for (const Case& c : cases) {
    // 1 is written into right_half_opacity only by the second case; 0 leaves opacity mode off.
    apng_settings.right_half_opacity = c.opacity;
    FakeHost host;
    host.width = c.width;
    host.height = c.height;
    host.abort_at = 0;
    host.Run();
    EXPECT_EQ(host.result, 1) << c.width << "x" << c.height;
    EXPECT_EQ(host.calls, FakeHost::ExpectedCalls(0, 3, true)) << c.width << "x" << c.height;
    EXPECT_FALSE(FileExists(host.path));
  }
}

TEST_F(OutputApngTest, UnwritablePathsFailWithoutACallback) {
  // A read-only file system (read-only even for root), mounted in the test's folder.
  std::string read_only = TempPath("read-only");
  ASSERT_EQ(mkdir(read_only.c_str(), 0755), 0);
  // Mounting needs privilege; without it only the folder path is tried.
  bool mounted = mount("tmpfs", read_only.c_str(), "tmpfs", MS_RDONLY, "size=64k") == 0;
  if (!mounted) printf("skipped the read-only file system: mounting is not permitted here\n");
  // A folder cannot be opened and written as a file.
  std::vector<std::string> paths = {testing::TempDir()};  // a folder
  if (mounted) paths.push_back(read_only + "/out.png");
  for (const std::string& path : paths) {
    FakeHost host;
    host.path = path;
    host.Run();
    EXPECT_EQ(host.result, 0) << path;
    EXPECT_TRUE(host.calls.empty()) << path;
  }
  if (mounted) {
    EXPECT_FALSE(FileExists(read_only + "/out.png"));
    umount(read_only.c_str());
  }
}

// A folder so deep that no temporary name fits beside the target within the
// path limit, though the target's own path does: the export fails before
// anything, and says why.
TEST_F(OutputApngTest, NoRoomForTheTemporaryNameFailsBeforeAnything) {
  // With a PATH_MAX of 4096 the folder grows to 4083 bytes; the target adds "/a.png" and fits,
  // while a temporary name beside it does not.
  const size_t kFolderLength = PATH_MAX - 1 - 12;  // one byte short of a one-character name and ".part-XXXXXX"
  std::string folder = TempFolder("deep");
  while (folder.size() < kFolderLength) {
    // Each step adds "/" and at most NAME_MAX characters, and the last component takes exactly the
    // bytes still missing, so the folder ends at kFolderLength.
    folder += "/" + std::string(std::min<size_t>(NAME_MAX, kFolderLength - folder.size() - 1), 'd');
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0) << folder.size();
  }
  FakeHost host;
  host.path = folder + "/a.png";
  ASSERT_LT(host.path.size(), (size_t)PATH_MAX);
  // errno is cleared first so that ENAMETOOLONG can only have come from this run.
  errno = 0;
  host.Run();
  EXPECT_EQ(host.result, 0);
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_TRUE(host.calls.empty());
  EXPECT_TRUE(FolderEntries(folder).empty());
}

TEST_F(OutputApngTest, EncodingFailureAtAnyFrameLeavesThePathAsItWas) {
  std::string folder = TempFolder("files");
  std::string old_path = folder + "/old.png";
  WriteFile(old_path, OldFileBytes());
  // Every failing frame from 0 to 3 is tried, against both a new path and an existing file.
  for (int failing = 0; failing < 4; ++failing) {
    for (bool existing : {false, true}) {
      StandinFailCall(kStandinSave, failing);
      FakeHost host;
      host.frame_count = 4;
      host.path = existing ? old_path : folder + "/new.png";
      host.Run();
      EXPECT_EQ(host.result, 0) << failing;
      EXPECT_EQ(host.calls, FakeHost::ExpectedCallsFailingAt(failing, 4)) << failing;
      // The second run of the same host fails instead through a frame the host does not supply, at
      // the same index.
      host.null_frame_at = failing;  // a missing frame ends the same way
      StandinReset();
      host.Run();
      EXPECT_EQ(host.result, 0) << failing;
      if (existing) {
        EXPECT_EQ(ReadFile(old_path), OldFileBytes()) << failing;
      } else {
        EXPECT_FALSE(FileExists(host.path)) << failing;
      }
      // Neither kind of failure leaves a temporary or partial file beside old.png.
      EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"old.png"}) << failing;
    }
  }
}

TEST_F(OutputApngTest, PlayCountIsCappedOnlyInTheFile) {
  // Play counts above 2147483647 (2^31 - 1) are written as 2147483647; for example, 4294967295
  // becomes 2147483647.
  const uint32_t cases[][2] = {{0, 0}, {5, 5}, {2147483647, 2147483647}, {2147483648u, 2147483647},
                               {4294967295u, 2147483647}};
  for (const auto& c : cases) {
    apng_settings.loop_count = c[0];
    FakeHost host;
    host.frame_count = 1;
    host.Run();
    ASSERT_EQ(host.result, 1);
    Bytes actl = FirstChunkData(host.path, "acTL");
    ASSERT_EQ(actl.size(), 8u);
    EXPECT_EQ(Be32(&actl[4]), c[1]) << c[0];
    EXPECT_EQ(apng_settings.loop_count, c[0]);  // the setting itself stays as set
  }
}

TEST_F(OutputApngTest, DelayFieldsFitSixteenBits) {
  FakeHost host;
  host.frame_count = 1;
  host.rate = 200001;
  host.scale = 2000000;
  host.Run();
  ASSERT_EQ(host.result, 1);
  Bytes fctl = FirstChunkData(host.path, "fcTL");
  ASSERT_EQ(fctl.size(), 26u);
  // At rate 200001 per 2000000, a frame lasts 2000000/200001 seconds, about 9.99995; the two
  // 16-bit fields hold 19999/2000, about 9.9995.
  EXPECT_EQ(Bytes(fctl.begin() + 20, fctl.begin() + 24), (Bytes{0x4E, 0x1F, 0x07, 0xD0}));  // 19999/2000
}

TEST_F(OutputApngTest, FullDiskFails) {
  std::string full = MakeDevice("full", 7);
  if (full.empty()) GTEST_SKIP() << "cannot make a device node here (mknod needs root)";
  // Frames of noise overflow the stdio buffer, so the writes themselves fail,
  // not only the final close.
  FakeHost host;
  host.width = 320;
  host.height = 240;
  host.path = full;
  host.Run();
  EXPECT_EQ(host.result, 0);
  // Writing fails while the first frame is being written, so the export ends after that frame's
  // calls.
  EXPECT_EQ(host.calls, FakeHost::ExpectedCalls(1, 3, false));
}

// Blocks a broken encoder might hand over: the walk must stay inside them.
const size_t kFirstIdat = 8 + 25;  // after the signature and IHDR

void LengthPastTheEnd(const unsigned char* png, size_t size, IStream* stream) {
  Bytes out(png, png + size);
  // The first IDAT claims every byte after its header and CRC, and one more.
  uint32_t length = (uint32_t)(size - kFirstIdat - 12 + 1);
  out[kFirstIdat] = (unsigned char)(length >> 24);
  out[kFirstIdat + 1] = (unsigned char)(length >> 16);
  out[kFirstIdat + 2] = (unsigned char)(length >> 8);
  out[kFirstIdat + 3] = (unsigned char)length;
  stream->Write(out.data(), (ULONG)out.size(), nullptr);
}
void HugeLength(const unsigned char* png, size_t size, IStream* stream) {
  Bytes out(png, png + size);
  // The top byte alone makes the claimed length at least 0xFF000000.
  out[kFirstIdat] = 0xFF;  // nearly 4 GiB claimed by the first IDAT
  stream->Write(out.data(), (ULONG)out.size(), nullptr);
}
void NoImageData(const unsigned char* png, size_t size, IStream* stream) {
  (void)size;
  Bytes out = Bytes(png, png + kFirstIdat) + MakeChunk("IEND", {});
  stream->Write(out.data(), (ULONG)out.size(), nullptr);
}
void TooShort(const unsigned char* png, size_t, IStream* stream) { stream->Write(png, 5, nullptr); }
void DamagedIdat(const unsigned char* png, size_t size, IStream* stream) {
  Bytes out(png, png + size);
  // Offset 8 skips the chunk's length and type fields, so this flips the first data byte of the
  // first IDAT.
  out[kFirstIdat + 8] ^= 0x01;  // a data byte; the CRC no longer matches
  stream->Write(out.data(), (ULONG)out.size(), nullptr);
}
void NoSignature(const unsigned char* png, size_t size, IStream* stream) {
  Bytes out(png, png + size);
  // Byte 1 is changed, so the block no longer starts with the signature.
  out[1] = 'Q';
  stream->Write(out.data(), (ULONG)out.size(), nullptr);
}
void IdatBeforeIhdr(const unsigned char* png, size_t size, IStream* stream) {
  Bytes in(png, png + size);
  Bytes out(in.begin(), in.begin() + 8);
  std::vector<Chunk> chunks = ReadChunks(in);
  // The block keeps only its first two chunks and writes them swapped, so IHDR no longer comes
  // first.
  for (size_t i : {(size_t)1, (size_t)0}) out = out + MakeChunk(chunks[i].type, chunks[i].data);
  stream->Write(out.data(), (ULONG)out.size(), nullptr);
}

void Unchanged(const unsigned char* png, size_t size, IStream* stream) {
  stream->Write(png, (ULONG)size, nullptr);
}

// Frame 0 is whole; frame 1 comes out of the hook under test.
StandinSaveHook broken_hook;
// Frame 0's save installs broken_hook for the saves that follow and writes its own block
// unchanged; broken_hook must be set before the run.
void SecondFrameBroken(const unsigned char* png, size_t size, IStream* stream) {
  StandinSetSaveHook(broken_hook);
  Unchanged(png, size, stream);
}

TEST_F(OutputApngTest, FirstFrameMustBringSignatureAndIhdr) {
  for (StandinSaveHook hook : {NoSignature, IdatBeforeIhdr}) {
    StandinSetSaveHook(hook);
    FakeHost host;
    host.Run();
    EXPECT_EQ(host.result, 0);
    EXPECT_EQ(host.calls, FakeHost::ExpectedCalls(1, 3, false));
    // A first frame without the signature or IHDR leaves no bytes at the path.
    EXPECT_TRUE(ReadFile(host.path).empty());
  }
}

TEST_F(OutputApngTest, BrokenEncodedBlocksFailTheOutput) {
  const StandinSaveHook hooks[] = {LengthPastTheEnd, HugeLength, NoImageData, TooShort, DamagedIdat};
  for (StandinSaveHook hook : hooks) {
    for (int broken_frame : {0, 1}) {
      broken_hook = hook;
      StandinSetSaveHook(broken_frame == 0 ? hook : SecondFrameBroken);
      FakeHost host;
      host.Run();
      EXPECT_EQ(host.result, 0) << "frame " << broken_frame;
      // The host calls run through the broken frame: one frame's calls when frame 0 is broken, two
      // when frame 1 is.
      EXPECT_EQ(host.calls, FakeHost::ExpectedCalls(broken_frame + 1, 3, false)) << "frame " << broken_frame;
    }
  }
}

}  // namespace

namespace {

// The chunk types of a complete file of `frames` frames.
std::vector<std::string> CompleteFileTypes(int frames) {
  // This is the same layout the pipe test builds: one IDAT frame, then a fcTL and fdAT pair for
  // each later frame.
  std::vector<std::string> types = {"IHDR", "acTL", "fcTL", "IDAT"};
  for (int k = 1; k < frames; ++k) types.insert(types.end(), {"fcTL", "fdAT"});
  types.insert(types.end(), {"tEXt", "IEND"});
  return types;
}

}  // namespace

// The table the Windows module also runs under wine (tests/replacement_cases.h),
// each case in a folder of its own: only the target stays in it, holding
// the old bytes or the frames kept.
TEST_F(OutputApngTest, TheReplacementTableLeavesEachPathAsItSays) {
  std::string volume = TempFolder("volume");
  // A 1 MiB tmpfs serves the full-volume cases; they are skipped when mounting is not permitted.
  bool mounted = mount("tmpfs", volume.c_str(), "tmpfs", 0, "size=1m") == 0;
  for (int i = 0; i < replacement_case_count; ++i) {
    const ReplacementCase& c = replacement_cases[i];
    if (c.place == kFullVolume && !mounted) {
      printf("skipped %s: mounting a small volume is not permitted here\n", c.name);
      continue;
    }
    std::string folder = c.place == kFullVolume ? volume : TempFolder(c.name);
    // With no file given in the case, the name is NAME_MAX - 4 characters plus ".png", exactly
    // NAME_MAX in all, so no suffix fits beside it.
    std::string file = c.place == kNullDevice ? "null" : c.file ? c.file : std::string(NAME_MAX - 4, 'n') + ".png";
    std::string path = folder + "/" + file;
    if (c.place == kNullDevice && mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
      printf("skipped %s: cannot make a device node here\n", c.name);
      continue;
    }
    if (c.existing) WriteFile(path, OldFileBytes());
    if (c.read_only) {
      ASSERT_EQ(chmod(path.c_str(), 0444), 0);
      // A user such as root can still write a 0444 file, which would defeat the case.
      if (access(path.c_str(), W_OK) == 0) {
        printf("skipped %s: this user writes read-only files\n", c.name);
        continue;
      }
    }
    struct statvfs before = {}, after = {};
    statvfs(folder.c_str(), &before);
    FakeHost host = ReplacementHost(c, path);
    host.Run();
    // errno is saved right after the run, before statvfs can change it.
    int error = errno;
    statvfs(folder.c_str(), &after);

    EXPECT_EQ(host.result, c.result) << c.name;
    if (c.read_only) {
      EXPECT_TRUE(host.calls.empty()) << c.name;
    } else if (c.null_frame_at >= 0) {
      EXPECT_EQ(host.calls, FakeHost::ExpectedCallsFailingAt(c.null_frame_at, c.frame_count)) << c.name;
    } else if (c.result == 1) {
      int frames = c.abort_at >= 0 ? c.abort_at : c.frame_count;
      EXPECT_EQ(host.calls, FakeHost::ExpectedCalls(frames, c.frame_count, c.abort_at >= 0)) << c.name;
    }
    if (c.place == kFullVolume) {
      EXPECT_EQ(error, ENOSPC) << c.name;
      // Free blocks after the run must equal those before, so any space the failed export used has
      // been given back.
      EXPECT_EQ(after.f_bfree, before.f_bfree) << c.name << ": the space is not given back";
    }
    // Only the target may remain in the folder, and only when it existed before, kept frames, or
    // is the device.
    EXPECT_EQ(FolderEntries(folder), (c.existing || c.frames_kept || c.place == kNullDevice)
                                         ? std::vector<std::string>{file}
                                         : std::vector<std::string>{})
        << c.name;
    if (c.frames_kept > 0) {
      EXPECT_EQ(Types(FileChunks(path)), CompleteFileTypes(c.frames_kept)) << c.name;
      // The frame count in acTL is the number of frames kept.
      EXPECT_EQ(Be32(FirstChunkData(path, "acTL").data()), (uint32_t)c.frames_kept) << c.name;
    } else if (c.existing) {
      EXPECT_EQ(ReadFile(path), OldFileBytes()) << c.name;
    }
  }
  if (mounted) umount(volume.c_str());
}
