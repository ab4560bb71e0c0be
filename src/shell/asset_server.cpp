#include "shell/asset_server.h"

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <cctype>
#include <fstream>
#include <iterator>

#include "base/paths.h"

namespace kavelo {

namespace {

AssetResponse plain(int status, std::string text) {
  AssetResponse r;
  r.status = status;
  r.mime = "text/plain; charset=utf-8";
  r.body = std::move(text);
  return r;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string configured_csp() {
  return "default-src 'self'; "
         "img-src 'self' data: https: blob: asset: http://asset.localhost; "
         "media-src 'self' https: blob:; "
         "style-src 'self' 'unsafe-inline'; "
         "font-src 'self' data:; "
         "connect-src 'self' ipc: http://ipc.localhost";
}

std::string page_csp(const EmbeddedFiles& files, std::string_view path) {
  std::string csp = configured_csp();
  std::string hashes;
  for (const auto& h : files.csp_hashes) {
    if (h.path == path) {
      hashes += ' ';
      hashes += h.expression;
    }
  }
  // A hash alone would block the module script the page loads from its own
  // origin, so 'self' stays beside it.
  if (!hashes.empty()) csp += "; script-src 'self'" + hashes;
  return csp;
}

std::string mime_type_for(std::string_view path) {
  auto dot = path.rfind('.');
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
  std::string e(ext);
  for (auto& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (e == "html") return "text/html; charset=utf-8";
  if (e == "js" || e == "mjs") return "text/javascript; charset=utf-8";
  if (e == "css") return "text/css; charset=utf-8";
  if (e == "json") return "application/json";
  if (e == "svg") return "image/svg+xml";
  if (e == "png") return "image/png";
  if (e == "jpg" || e == "jpeg") return "image/jpeg";
  if (e == "webp") return "image/webp";
  if (e == "gif") return "image/gif";
  if (e == "ico") return "image/x-icon";
  if (e == "woff2") return "font/woff2";
  if (e == "woff") return "font/woff";
  if (e == "ttf") return "font/ttf";
  if (e == "mp4") return "video/mp4";
  return "application/octet-stream";
}

AssetResponse serve_page_file(const EmbeddedFiles& files, std::string_view path) {
  if (path.empty() || path == "/") path = "/index.html";
  for (const auto& f : files.files) {
    if (f.path != path) continue;
    auto body = brotli_decompress(f.brotli);
    if (!body) return plain(500, "The embedded file is damaged.");
    AssetResponse r;
    r.mime = mime_type_for(path);
    r.body = std::move(*body);
    r.csp = page_csp(files, path);
    return r;
  }
  return plain(404, "Not found");
}

AssetResponse serve_capture_file(const std::filesystem::path& captures, std::string_view encoded) {
  auto cut = encoded.find_first_of("?#");
  if (cut != std::string_view::npos) encoded = encoded.substr(0, cut);
  auto decoded = percent_decode(encoded);
  if (!decoded) return plain(400, "Bad request");
  std::filesystem::path requested(*decoded);
  if (captures.empty() || !requested.is_absolute()) return plain(403, "Forbidden");
  std::error_code ec;
  auto real = std::filesystem::canonical(requested, ec);
  if (ec) return plain(404, "Not found");
  auto root = std::filesystem::canonical(captures, ec);
  if (ec || !path_is_within(real, root) || !std::filesystem::is_regular_file(real, ec)) {
    return plain(403, "Forbidden");
  }
  std::ifstream in(real, std::ios::binary);
  if (!in) return plain(404, "Not found");
  AssetResponse r;
  r.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  r.mime = mime_type_for(real.string());
  return r;
}

Result<std::string> brotli_decompress(std::span<const std::uint8_t> data) {
  BrotliDecoderState* s = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!s) return make_error("out of memory");
  std::string out;
  const std::uint8_t* next_in = data.data();
  std::size_t avail_in = data.size();
  BrotliDecoderResult result;
  do {
    std::uint8_t buffer[65536];
    std::uint8_t* next_out = buffer;
    std::size_t avail_out = sizeof buffer;
    result = BrotliDecoderDecompressStream(s, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - avail_out);
  } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(s);
  if (result != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return make_error("not a whole Brotli stream");
  return out;
}

std::vector<std::uint8_t> brotli_compress(std::string_view data) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(data.size()) + 16);
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const std::uint8_t*>(data.data()), &size, out.data())) {
    return {};
  }
  out.resize(size);
  return out;
}

Result<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size()) return make_error("a broken escape");
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi < 0 || lo < 0) return make_error("a broken escape");
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    if (c == '\0') return make_error("a NUL byte");
    out += c;
  }
  return out;
}

}  // namespace kavelo
