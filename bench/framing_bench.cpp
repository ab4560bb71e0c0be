// The framing path of one window capture on a 3840 x 2160 RGBA frame: viewport
// detection, the cut, the resize to 2048 x 1152, the JPEG at quality 92 and
// the thumbnail; beside it the same cut, Lanczos3 resize and JPEG encode done
// by libvips. The last lines print both times and their ratio.
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>

#include "capture/framing.h"
#include "capture/image_jpeg.h"
#include "capture/image_resize.h"
#include "capture/viewport.h"
#include "backends/fake/window_system_fake.h"

namespace {

using namespace kavelo;

// A full 3840 x 2160 RGBA frame; make_window and the libvips wrapper both read the pixels as kW *
// kH * 4 bytes, row after row.
constexpr std::uint32_t kW = 3840, kH = 2160;
// The same aspect goes to output_size, plan_cut and crop_and_scale, so all three benchmarks aim at
// one output size.
constexpr const char* kAspect = "16:9";
// main prints the output size as fixed text, so this value and that line must be changed together.
constexpr std::uint32_t kLongEdge = 2048;

// A modelling program's window: toolbar, side panels and a status bar around
// a textured viewport, each separated by thin dark lines.
platform::RgbaImage make_window() {
  // Four bytes per pixel in R, G, B, A order; the index is computed in std::size_t.
  platform::RgbaImage img{kW, kH, std::vector<std::uint8_t>(std::size_t{kW} * kH * 4)};
  // A fixed seed gives the same noise on every run, so JPEG sizes and times compare between runs.
  std::mt19937 rng(7);
  for (std::uint32_t y = 0; y < kH; ++y) {
    for (std::uint32_t x = 0; x < kW; ++x) {
      std::uint8_t r, g, b;
      // Three-pixel dark lines at rows 150-152 and 2080-2082 and columns 500-502 and 3300-3302
      // bound the viewport.
      const bool line = (y >= 150 && y < 153) || (y >= 2080 && y < 2083) || (x >= 500 && x < 503) ||
                        (x >= 3300 && x < 3303);
      if (line) {
        r = g = b = 25;
      } else if (y < 150 || y >= 2083 || x < 500 || x >= 3303) {
        r = g = b = 70;
      } else {
        // Shaded geometry with some noise, so the encoder has real work.
        const unsigned n = rng() & 15;
        // A horizontal red ramp: at x = 1920 red is 1920 * 255 / 3840 = 127, plus n.
        r = std::uint8_t((x * 255 / kW + n) & 255);
        // The XOR of the coordinates gives a blocky pattern; the sum wraps into eight bits.
        g = std::uint8_t(((x ^ y) >> 3) + n);
        b = std::uint8_t(y * 255 / kH);
      }
      std::uint8_t* p = &img.pixels[(std::size_t{y} * kW + x) * 4];
      // Alpha is always 255.
      p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
    }
  }
  return img;
}

// Built once and kept, so the grab, the fake window and the detected cut stay out of the timed
// loops.
struct Fixture {
  fake_backend::FakeWindowSystem windows;
  platform::WindowId top = 0;
  GrabbedImage grab;
  Target target;
  Settings settings;
  Block block;  // the cut the detection leads to
  Fixture() {
    fake_backend::FakeWindow w;
    w.rect = Rect{0, 0, std::int32_t(kW), std::int32_t(kH)};
    w.client = w.rect;
    // The fake window covers the whole frame, its client area equal to its rectangle.
    top = windows.add(w);
    grab = GrabbedImage{make_window(), "wgc", w.rect};
    target.kind = AppKind::rhino;
    const FoundViewport found = find_viewport(windows, top, target, grab, settings);
    // The block is computed once from a real detection, so the two cut-only benchmarks time
    // exactly the same region.
    block = plan_cut(kW, kH, found.rect, kAspect, output_size(kAspect, kLongEdge)).block;
  }
};

// A function-local static: the first caller, the first benchmark that runs, builds it; main's
// later call gets the same object.
Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_OurWholePath(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    // Detection runs on every iteration here, unlike the other two benchmarks.
    const FoundViewport found = find_viewport(f.windows, f.top, f.target, f.grab, f.settings);
    const Image framed = crop_and_scale(f.grab.image, found.rect, kAspect, kLongEdge);
    auto encoded = encode_source(framed);
    // Aborting on a failed encode keeps a failure from showing up as a fast time.
    if (!encoded) std::abort();
    benchmark::DoNotOptimize(encoded);
  }
}

void BM_OurCutResizeJpeg(benchmark::State& state) {
  Fixture& f = fixture();
  const Size out = output_size(kAspect, kLongEdge);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const Image framed = resize_block(f.grab.image, f.block, out.width, out.height, ResizeFilter::Lanczos3, 3);
    auto jpeg = encode_jpeg(framed, SOURCE_JPEG_QUALITY);
    // The size check matches the libvips one, so both are known to produce the same dimensions.
    if (!jpeg || framed.width != out.width || framed.height != out.height) std::abort();
    bytes = jpeg->size();
  }
  // The byte count of the last iteration, reported so the two encoders' outputs compare in size
  // too.
  state.counters["jpeg_bytes"] = double(bytes);
  state.SetLabel(std::to_string(out.width) + "x" + std::to_string(out.height));
}

void BM_LibvipsCutResizeJpeg(benchmark::State& state) {
  Fixture& f = fixture();
  const Size out = output_size(kAspect, kLongEdge);
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Reads the fixture's pixels in place as a 4-band, 8-bit image of the full frame.
    VipsImage* in = vips_image_new_from_memory(f.grab.image.pixels.data(), f.grab.image.pixels.size(), int(kW),
                                               int(kH), 4, VIPS_FORMAT_UCHAR);
    VipsImage *cut = nullptr, *rgb = nullptr, *scaled = nullptr;
    void* buf = nullptr;
    std::size_t len = 0;
    // Separate horizontal and vertical scales land exactly on out's width and height even when the
    // block's shape is slightly off the aspect.
    const double hscale = double(out.width) / f.block.width;
    const double vscale = double(out.height) / f.block.height;
    // Each libvips call returns nonzero on failure, and the || chain stops at the first one; the
    // process then aborts.
    if (!in ||
        vips_extract_area(in, &cut, int(f.block.left), int(f.block.top), int(f.block.width), int(f.block.height),
                          nullptr) ||
        vips_extract_band(cut, &rgb, 0, "n", 3, nullptr) ||
        vips_resize(rgb, &scaled, hscale, "vscale", vscale, "kernel", VIPS_KERNEL_LANCZOS3, nullptr) ||
        vips_jpegsave_buffer(scaled, &buf, &len, "Q", SOURCE_JPEG_QUALITY, "subsample_mode",
                             VIPS_FOREIGN_SUBSAMPLE_ON, "strip", TRUE, nullptr)) {
      std::fprintf(stderr, "libvips: %s\n", vips_error_buffer());
      std::abort();
    }
    // Guards that libvips produced exactly the requested size, so the comparison is of equal work.
    if (std::uint32_t(scaled->Xsize) != out.width || std::uint32_t(scaled->Ysize) != out.height) {
      std::fprintf(stderr, "libvips made %dx%d, not %ux%u\n", scaled->Xsize, scaled->Ysize, out.width, out.height);
      std::abort();
    }
    bytes = len;
    // Releases the buffer and the images, newest first.
    g_free(buf);
    g_object_unref(scaled);
    g_object_unref(rgb);
    g_object_unref(cut);
    g_object_unref(in);
  }
  state.counters["jpeg_bytes"] = double(bytes);
  state.SetLabel(std::to_string(out.width) + "x" + std::to_string(out.height));
}

// UseRealTime and MinTime make the reported names end in "/min_time:2.000/real_time", which main
// uses as keys.
BENCHMARK(BM_OurWholePath)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_OurCutResizeJpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_LibvipsCutResizeJpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Remembers each benchmark's mean wall time per iteration, in milliseconds.
class Collecting : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ms;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0)
        ms[r.benchmark_name()] = r.GetAdjustedRealTime() * 1e3 / 1e3;  // already in ms (Unit above)
    // Passing the runs on keeps the usual console table.
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  // libvips must be started before any of its calls; a nonzero result means it did not start.
  if (VIPS_INIT(argv[0])) {
    std::fprintf(stderr, "libvips did not start\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  Collecting reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The keys must match the full names; a missing one reads as 0 through operator[], which turns
  // the ratios into infinity or NaN.
  const double whole = reporter.ms["BM_OurWholePath/min_time:2.000/real_time"];
  const double ours = reporter.ms["BM_OurCutResizeJpeg/min_time:2.000/real_time"];
  const double vips = reporter.ms["BM_LibvipsCutResizeJpeg/min_time:2.000/real_time"];
  // The fixture already exists from the benchmarks; if they were all filtered out, it is built
  // here.
  const Block b = fixture().block;
  std::printf("\nframe %ux%u, cut %ux%u at (%u, %u), output 2048x1152, JPEG quality 92, libvips %s\n", kW, kH,
              b.width, b.height, b.left, b.top, vips_version_string());
  std::printf("ours, whole path (detection, cut, resize, JPEG, thumbnail): %.2f ms\n", whole);
  std::printf("ours, cut + Lanczos3 resize + JPEG: %.2f ms\n", ours);
  std::printf("libvips, cut + Lanczos3 resize + JPEG: %.2f ms\n", vips);
  std::printf("ratio libvips / ours (same work): %.2fx; libvips / our whole path: %.2fx\n", vips / ours,
              vips / whole);
  vips_shutdown();
  benchmark::Shutdown();
  return 0;
}
