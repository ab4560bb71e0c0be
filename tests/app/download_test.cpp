// Downloads through the dispatcher: the save dialog first, then a GET of the
// https address on the local rendering service, then the file written whole.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include <algorithm>
#include <cctype>
#include <functional>

#include "api/command_fixture.h"
#include "base/atomic_file.h"
#include "base/base64.h"
#include "base/path_utf8.h"

namespace kavelo::testing {
namespace {

namespace fs = std::filesystem;

// A loopback port that listens but never answers; a connection made to it
// waits in its queue, so a test can tell whether anything was sent.
class SilentPort {
 public:
  SilentPort() : acceptor_(io_, {boost::asio::ip::address_v4::loopback(), 0}, false) {
    acceptor_.non_blocking(true);
    port_ = acceptor_.local_endpoint().port();
  }

  std::uint16_t port() const { return port_; }
  bool was_contacted() {
    boost::asio::ip::tcp::socket peer(io_);
    boost::system::error_code ec;
    acceptor_.accept(peer, ec);
    return !ec;
  }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
};

class DownloadTest : public ServiceCommandTest {
 protected:
  DownloadTest() : folder_(tmp_.path() / "Pictures") { fs::create_directories(folder_); }

  // An image on the service; its address.
  std::string upload(const std::vector<std::uint8_t>& jpeg) {
    sign_in_with_service_key();
    auto uploaded = api::call_tool(*state_.api, "upload_image",
                                   Json{{"image_base64", base64_encode(jpeg)}, {"mime_type", "image/jpeg"}});
    EXPECT_TRUE(uploaded.ok());
    return uploaded.ok() ? uploaded.value()["image_url"].get<std::string>() : std::string();
  }

  Result<std::string> download(const std::string& url, const std::string& name) {
    return call("download", {{"url", url}, {"name", name}});
  }

  // The names in the download folder, sorted.
  std::vector<std::string> folder_names() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder_)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  static std::string contents(const fs::path& path) {
    auto read = read_file(path);
    return read ? *read : std::string("<unreadable>");
  }

  fs::path folder_;
};

TEST_F(DownloadTest, SavesTheWholeFileOverAnOlderOneAndAnswersItsPath) {
  const auto jpeg = small_jpeg();
  const std::string url = upload(jpeg);
  const fs::path target = folder_ / "Render 1.jpg";
  // Longer than the download: a partial overwrite would leave its tail.
  ASSERT_TRUE(write_file_atomic(target, std::string(jpeg.size() * 4, 'x')));
  dialogs_.answer = target;

  auto reply = download(url, "Render 1.jpg");
  ASSERT_TRUE(reply.ok()) << reply.error_text();
  EXPECT_EQ(parse_json(*reply).value(), Json(path_to_utf8(target)));
  EXPECT_EQ(dialogs_.offered, std::vector<std::string>{"Render 1.jpg"});
  EXPECT_EQ(contents(target), std::string(jpeg.begin(), jpeg.end()));
#if !defined(_WIN32)  // POSIX permission bits; Windows has the folder's access list
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
#endif
  EXPECT_EQ(folder_names(), std::vector<std::string>{"Render 1.jpg"});
}

TEST_F(DownloadTest, SendsNothingWhenCancelledOrTheAddressIsNotHttps) {
  SilentPort silent;
  const std::string host = "127.0.0.1:" + std::to_string(silent.port());
  struct Case {
    std::string url;
    bool chosen;  // false: the user cancels the dialog
    Result<std::string> reply;
  };
  const std::vector<Case> cases = {
      {"https://" + host + "/files/a.jpg", false, std::string("null")},
      {"http://" + host + "/files/a.jpg", true, make_error("Kavelo downloads only from https addresses.")},
      {"ftp://" + host + "/a.jpg", true, make_error("Kavelo downloads only from https addresses.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    dialogs_.answer = c.chosen ? std::optional<fs::path>(folder_ / "a.jpg") : std::nullopt;
    auto reply = download(c.url, "a.jpg");
    ASSERT_EQ(reply.ok(), c.reply.ok());
    EXPECT_EQ(reply.ok() ? *reply : reply.error_text(), c.reply.ok() ? *c.reply : c.reply.error_text());
    EXPECT_FALSE(silent.was_contacted());
    EXPECT_TRUE(folder_names().empty());
  }
}

TEST_F(DownloadTest, FailedDownloadsLeaveTheFolderAsItWas) {
  const std::string url = upload(small_jpeg());
  const std::string missing = service_.base_url() + "/files/no-such-render.jpg";
  const fs::path target = folder_ / "render.jpg";
  dialogs_.answer = target;
  const std::string kPage = "<html><body>" + std::string(4000, '.') + "</body></html>";
  struct Case {
    const char* name;
    std::string url;
    Json fault;     // on the service's file route; null for none
    bool existing;  // an older file at the chosen path
    std::string error;  // empty: the HTTP client's own words for a broken transfer
  };
  const std::vector<Case> cases = {
      {"not found", missing, Json(), false, "Download failed (404 Not Found)"},
      {"not found over an older file", missing, Json(), true, "Download failed (404 Not Found)"},
      {"busy", url, Json{{"kind", "reply"}, {"status", 503}, {"body", "{}"}}, true,
       "Download failed (503 Service Unavailable)"},
      // The status decides, however its page arrives.
      {"not found, its page cut off", url,
       Json{{"kind", "unfinished"}, {"status", 404}, {"body", kPage}, {"content_type", "text/html"}, {"then", "cut"}},
       true, "Download failed (404 Not Found)"},
      {"not found, its page stalls", url,
       Json{{"kind", "unfinished"}, {"status", 404}, {"body", kPage}, {"content_type", "text/html"}, {"then", "stall"}},
       true, "Download failed (404 Not Found)"},
      {"cut off midway", url, Json{{"kind", "partial"}}, true, ""},
      {"closed before replying", url, Json{{"kind", "cut"}}, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove(target, ec);
    if (c.existing) {
      ASSERT_TRUE(write_file_atomic(target, "the older render"));
    }
    if (!c.fault.is_null()) service_.faults("files", Json::array({c.fault}));

    auto reply = download(c.url, "render.jpg");
    ASSERT_FALSE(reply.ok());
    if (c.error.empty()) {
      EXPECT_FALSE(reply.error_text().empty());
      EXPECT_FALSE(reply.error_text().starts_with("Download failed")) << reply.error_text();
    } else {
      EXPECT_EQ(reply.error_text(), c.error);
    }
    EXPECT_EQ(folder_names(), c.existing ? std::vector<std::string>{"render.jpg"} : std::vector<std::string>{});
    if (c.existing) {
      EXPECT_EQ(contents(target), "the older render");
    }
  }
}

// Nothing on the way to a render may learn the sign-in: the service records
// the headers of every file request.
TEST_F(DownloadTest, DownloadsCarryNoCredential) {
  const std::string url = upload(small_jpeg());
  struct Case {
    const char* name;
    std::function<std::vector<std::string>()> sign_in;  // answers the secrets in force
  };
  const std::vector<Case> cases = {
      {"API key", [&] {
         sign_in_with_service_key();
         return std::vector<std::string>{service_.api_key()};
       }},
      {"browser sign-in", [&] {
         auto creds = sign_in_with_grant();
         return std::vector<std::string>{creds.access, creds.refresh};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto secrets = c.sign_in();
    dialogs_.answer = folder_ / "render.jpg";
    auto reply = download(url, "render.jpg");
    ASSERT_TRUE(reply.ok()) << reply.error_text();

    const Json files = service_.state()["files"];
    ASSERT_FALSE(files.empty());
    const Json& last = files.back();
    EXPECT_EQ(last["path"], url.substr(service_.base_url().size()));
    for (const auto& header : last["headers"]) {
      std::string name = header[0].get<std::string>();
      const std::string value = header[1].get<std::string>();
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char ch) { return std::tolower(ch); });
      EXPECT_NE(name, "authorization");
      EXPECT_NE(name, "x-api-key");
      EXPECT_NE(name, "cookie");
      for (const auto& secret : secrets) {
        EXPECT_EQ(value.find(secret), std::string::npos) << name << " carries a credential";
      }
    }
  }
}

// The development service's own authority vouches for that service alone:
// another server on loopback with a certificate it signed is refused, when
// asked for directly and when a redirect leads there.
TEST_F(DownloadTest, TheDevelopmentAuthorityVouchesForTheServiceAlone) {
  const std::string url = upload(small_jpeg());
  const std::string file = url.substr(service_.base_url().size());
  const std::string other_address = service_.stranger("127.0.0.2");
  const std::string other_port = service_.stranger("127.0.0.1");
  const std::string refused = "Can't reach 127.0.0.1. Check your internet connection.";
  struct Case {
    const char* name;
    std::string url;
    Json fault;          // on the service's file route; null for none
    std::string error;   // empty: the download succeeds
  };
  const std::vector<Case> cases = {
      {"the service itself", url, Json(), ""},
      {"another loopback address", other_address + file, Json(), refused},
      {"another port on the service's address", other_port + file, Json(), refused},
      {"redirected from the service", url,
       Json{{"kind", "reply"}, {"status", 302}, {"body", ""}, {"location", other_port + file}}, refused},
  };
  const fs::path target = folder_ / "render.jpg";
  dialogs_.answer = target;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove(target, ec);
    if (!c.fault.is_null()) service_.faults("files", Json::array({c.fault}));
    const std::size_t requests_before = service_.state()["files"].size();

    auto reply = download(c.url, "render.jpg");
    EXPECT_EQ(reply.ok() ? std::string() : reply.error_text(), c.error);
    if (c.error.empty()) {
      EXPECT_EQ(folder_names(), std::vector<std::string>{"render.jpg"});
    } else {
      EXPECT_TRUE(folder_names().empty());
      // Refused during the handshake: no request reached the other server.
      const std::size_t redirects = c.fault.is_null() ? 0 : 1;
      EXPECT_EQ(service_.state()["files"].size(), requests_before + redirects);
    }
  }

  // The authority itself is limited to the service's names: even a client
  // told to trust it for the other address refuses that address.
  api::HttpClientOptions options;
  options.extra_ca_file = service_.ca_file();
  options.extra_ca_origin = other_address;
  auto http = api::HttpClient::create(options);
  ASSERT_TRUE(http.ok()) << http.error_text();
  api::HttpRequest request;
  request.url = other_address + file;
  auto result = http.value()->send(request);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, api::HttpError::Kind::Connect);
}

}  // namespace
}  // namespace kavelo::testing
