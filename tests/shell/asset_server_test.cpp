#include "shell/asset_server.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>


namespace kavelo {
namespace {

namespace fs = std::filesystem;

TEST(AssetServer, BrotliRoundTripAndDamagedStreams) {
  std::mt19937 rng(7);
  std::string noise(300000, '\0');
  for (auto& c : noise) c = static_cast<char>(rng());
  for (const std::string& text : {std::string(), std::string("<!doctype html>"), std::string(200000, 'a'), noise}) {
    auto packed = brotli_compress(text);
    ASSERT_FALSE(packed.empty());
    auto back = brotli_decompress(packed);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, text);
  }
  auto packed = brotli_compress("hello, page");
  auto cut = std::vector<std::uint8_t>(packed.begin(), packed.end() - 1);
  EXPECT_FALSE(brotli_decompress(cut).ok());
  auto extra = packed;
  extra.push_back(0);
  EXPECT_FALSE(brotli_decompress(extra).ok());
}

struct PageFixture {
  std::vector<std::uint8_t> index = brotli_compress("<html>page</html>");
  std::vector<std::uint8_t> script = brotli_compress("console.log(1)");
  std::vector<std::uint8_t> broken = {1, 2, 3};
  std::vector<EmbeddedFile> files = {{"/index.html", index}, {"/assets/index-x.js", script}, {"/bad.css", broken}};
  std::vector<CspHash> hashes = {{"/index.html", "'sha256-AAAA'"}};
  EmbeddedFiles table() const { return {files, hashes, {}}; }
};

TEST(AssetServer, PolicyTextAndTheScriptHashOnTheIndexPageOnly) {
  const std::string base =
      "default-src 'self'; img-src 'self' data: https: blob: asset: http://asset.localhost; "
      "media-src 'self' https: blob:; style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
      "connect-src 'self' ipc: http://ipc.localhost";
  EXPECT_EQ(configured_csp(), base);
  PageFixture f;
  EXPECT_EQ(page_csp(f.table(), "/index.html"), base + "; script-src 'self' 'sha256-AAAA'");
  EXPECT_EQ(page_csp(f.table(), "/assets/index-x.js"), base);
}

TEST(AssetServer, ServesEmbeddedFilesWithTypeAndPolicy) {
  PageFixture f;
  struct Case {
    const char* path;
    int status;
    const char* mime;
    const char* body;
  };
  const Case cases[] = {
      {"/index.html", 200, "text/html; charset=utf-8", "<html>page</html>"},
      {"/", 200, "text/html; charset=utf-8", "<html>page</html>"},
      {"/assets/index-x.js", 200, "text/javascript; charset=utf-8", "console.log(1)"},
      {"/assets/other.js", 404, nullptr, nullptr},
      {"/INDEX.HTML", 404, nullptr, nullptr},
      {"/bad.css", 500, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = serve_page_file(f.table(), c.path);
    EXPECT_EQ(r.status, c.status);
    if (c.status != 200) continue;
    EXPECT_EQ(r.mime, c.mime);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.csp, page_csp(f.table(), std::string(c.path) == "/" ? "/index.html" : c.path));
  }
  EXPECT_EQ(mime_type_for("/assets/jost-latin-400-normal-abc.woff2"), "font/woff2");
}

std::string encode(const std::string& path) {
  std::string out;
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

class CaptureScope : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("kavelo-assets-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    captures = root / "Kavelo" / "captures";
    fs::create_directories(captures / "sub");
    fs::create_directories(root / "Kavelo" / "captures2");
    write(captures / "a.jpg", "JPEG");
    write(captures / "sub" / "b b.png", "PNG");
    write(root / "Kavelo" / "settings.json", "{}");
    write(root / "Kavelo" / "captures2" / "x.jpg", "NEIGHBOUR");
    fs::create_symlink(root / "Kavelo" / "settings.json", captures / "link.jpg");
    fs::create_symlink(captures / "a.jpg", captures / "inner-link.jpg");
  }
  void TearDown() override { fs::remove_all(root); }
  static void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
  fs::path root, captures;
};

TEST_F(CaptureScope, ServesOnlyFilesInsideTheCapturesFolder) {
  struct Case {
    std::string encoded;
    int status;
    const char* body;
  };
  const std::string c = captures.string();
  const Case cases[] = {
      {encode(c + "/a.jpg"), 200, "JPEG"},
      {encode(c + "/sub/b b.png"), 200, "PNG"},
      {encode(c + "/a.jpg") + "?v=2", 200, "JPEG"},
      {encode(c + "/inner-link.jpg"), 200, "JPEG"},
      {encode(c + "/sub/../a.jpg"), 200, "JPEG"},
      {encode(c + "/../settings.json"), 403, nullptr},
      {encode(c + "/link.jpg"), 403, nullptr},
      {encode((root / "Kavelo" / "captures2" / "x.jpg").string()), 403, nullptr},
      {encode(c), 403, nullptr},
      {encode(c + "/sub"), 403, nullptr},
      {"a.jpg", 403, nullptr},
      {encode(c + "/missing.jpg"), 404, nullptr},
      {encode(c + "/a.jpg") + "%00.png", 400, nullptr},
      {encode(c + "/a.jpg") + "%zz", 400, nullptr},
      {encode(c + "/a.jpg") + "%4", 400, nullptr},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.encoded);
    auto r = serve_capture_file(captures, k.encoded);
    EXPECT_EQ(r.status, k.status);
    if (k.body) {
      EXPECT_EQ(r.body, k.body);
    } else {
      EXPECT_EQ(r.body.find("NEIGHBOUR"), std::string::npos);
      EXPECT_NE(r.body, "{}");
    }
  }
  EXPECT_EQ(serve_capture_file(captures, encode(c + "/a.jpg")).mime, "image/jpeg");
  EXPECT_EQ(serve_capture_file({}, encode(c + "/a.jpg")).status, 403);
}

}  // namespace
}  // namespace kavelo
