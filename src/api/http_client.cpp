/*
 * Sends HTTPS requests through libcurl. HttpClient::create optionally loads extra certificate
 * authorities for one origin. Each send checks the headers, starts curl once through Impl::start,
 * takes an easy handle from the idle pool, points the callbacks at a stack Transfer, performs the
 * request and hands the handle back. The header callback decides, at the end of each response's
 * headers, whether that status is final and how much of its body to keep; write_body and
 * watch_progress then enforce that limit and its deadline. Name lookups and TLS sessions are
 * shared between handles under one mutex per kind, while open connections stay with the handle
 * that made them.
 */
#include "api/http_client.h"
#include "api/system_trust.h"
#include "base/c_file.h"
#include "base/path_utf8.h"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>

namespace kavelo::api {
namespace {

// Idle easy handles kept for reuse; each keeps its own open connections.
constexpr std::size_t kMaxIdleHandles = 8;

bool global_init() {
  // The function-local static is initialised once and thread-safely, so curl_global_init runs at
  // most once per process. A failure is remembered and never retried.
  static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ok;
}

// The scheme, lower-case host and port of an address; nothing when it has none.
std::optional<std::string> origin_of(const char* url) {
  CURLU* u = curl_url();
  if (!u) return std::nullopt;
  std::optional<std::string> origin;
  char* scheme = nullptr;
  char* host = nullptr;
  char* port = nullptr;
  if (curl_url_set(u, CURLUPART_URL, url, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    std::string h(host);
    std::transform(h.begin(), h.end(), h.begin(), [](unsigned char c) { return std::tolower(c); });
    origin = std::string(scheme) + "://" + h + ":" + port;
  }
  // curl_free ignores null, so parts left unset after an early parse failure need no check.
  curl_free(scheme);
  curl_free(host);
  curl_free(port);
  curl_url_cleanup(u);
  return origin;
}

// One transfer's view of the response as it arrives.
struct Transfer {
  CURL* handle = nullptr;
  const HttpRequest* request = nullptr;
  HttpResponse* response = nullptr;
  // How long an error body may keep arriving once its limit is chosen.
  std::chrono::milliseconds error_body_wait{};
  // Set once the final headers are in and error_body_limit picked the status.
  std::optional<std::size_t> body_limit;
  std::chrono::steady_clock::time_point body_deadline;
};

// Decides at the end of a response's headers whether its status is final and
// how much of its body is wanted. False stops the transfer there.
bool headers_done(Transfer& t) {
  long status = 0;
  curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &status);
  t.response->status = status;
  if (status >= 100 && status <= 199) return true;  // an interim response; the real one follows
  if (t.request->follow_redirects && status >= 300 && status <= 399 &&
      !t.response->header("location").empty()) {
    return true;  // followed: the next response decides
  }
  // With no limit chooser in the request, the body is read in full whatever the status.
  if (!t.request->error_body_limit) return true;
  t.body_limit = t.request->error_body_limit(status);
  if (!t.body_limit) return true;
  t.body_deadline = std::chrono::steady_clock::now() + t.error_body_wait;
  // A limit of zero, as skip_error_body gives for a non-2xx status, answers false. curl then stops
  // right after the headers, yet send still returns the response because body_limit is set.
  return *t.body_limit > 0;
}

size_t write_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (!t.body_limit) {
    t.response->body.append(data, n);
    return n;
  }
  // Room is zero once the body has reached the limit. For example, with limit 100, 80 bytes held
  // and a 50-byte chunk, 20 bytes are kept and 0 is returned, which makes curl abort with a write
  // error.
  const size_t room = *t.body_limit - std::min(*t.body_limit, t.response->body.size());
  t.response->body.append(data, std::min(n, room));
  return n <= room ? n : 0;  // past the limit: stop reading
}

int watch_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto& t = *static_cast<Transfer*>(user);
  // Nonzero aborts the transfer. There is no deadline until a limit has been chosen, so the
  // headers and any 2xx body are never cut short here.
  return t.body_limit && std::chrono::steady_clock::now() > t.body_deadline ? 1 : 0;
}

size_t write_header(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  auto* headers = &t.response->headers;
  std::string_view line(data, size * count);
  // Every response starts with a status line, including interim responses and each redirect hop.
  // Clearing here leaves only the last response's headers.
  if (line.starts_with("HTTP/")) {
    headers->clear();  // a new response (after 100 Continue or a redirect)
    return size * count;
  }
  // A blank line ends a header block. Returning 0 tells curl to abort the transfer.
  if (line == "\r\n" || line == "\n") return headers_done(t) ? size * count : 0;
  auto colon = line.find(':');
  // Lines without a colon are dropped. Header names are stored lower-case and values are trimmed
  // at both ends.
  if (colon != std::string_view::npos) {
    std::string name(line.substr(0, colon));
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) {
      value.remove_suffix(1);
    }
    headers->emplace_back(std::move(name), std::string(value));
  }
  return size * count;
}

// Only a timeout and the listed lookup, connect and TLS handshake failures get their own kind;
// every other curl error is Other.
HttpError::Kind kind_of(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return HttpError::Kind::Timeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
      return HttpError::Kind::Connect;
    default:
      return HttpError::Kind::Other;
  }
}

}  // namespace

struct HttpClient::Impl {
  HttpClientOptions options;
  std::once_flag started;
  CURLSH* share = nullptr;  // set once, by start()
  // One mutex per curl_lock_data value, indexed by that value.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks;
  // Owned here and freed in ~Impl.
  std::vector<X509*> extra_cas;
  std::string extra_ca_origin;  // as origin_of gives it
  std::mutex idle_mutex;
  std::vector<CURL*> idle;

  ~Impl() {
    for (CURL* h : idle) curl_easy_cleanup(h);
    if (share) curl_share_cleanup(share);
    for (X509* c : extra_cas) X509_free(c);
  }

  // The access kind is ignored, so shared readers are serialised as well.
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Impl*>(user)->share_locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Impl*>(user)->share_locks[data].unlock();
  }

  // Adds the extra authorities to the trust store of a new TLS context,
  // beside the system's own, when the connection is for their origin. Each
  // connection gets its own context, and the address asked for is the one
  // being connected to, after a redirect too.
  static CURLcode add_extra_trust(CURL* handle, void* ssl_ctx, void* user) {
    auto* self = static_cast<Impl*>(user);
    char* url = nullptr;
    // When the effective address cannot be read, the context keeps only the system authorities.
    if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || !url) return CURLE_OK;
    if (origin_of(url) != self->extra_ca_origin) return CURLE_OK;
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
    // The certificates stay owned by extra_cas.
    for (X509* cert : self->extra_cas) X509_STORE_add_cert(store, cert);
    return CURLE_OK;
  }

  // curl and its TLS library start with the first request, not with the
  // client: a signed-out program sends none, and starting them costs a few
  // MiB of memory and start-up time for nothing.
  bool start() {
    // If global_init or curl_share_init fails, share stays null. The once flag is still spent, so
    // every later start answers false too.
    std::call_once(started, [this] {
      if (!global_init()) return;
      CURLSH* made = curl_share_init();
      if (!made) return;
      // Name lookups and TLS sessions are shared; connections stay with the
      // easy handle that opened them (sharing those across threads is not safe).
      curl_share_setopt(made, CURLSHOPT_LOCKFUNC, &Impl::lock);
      curl_share_setopt(made, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
      curl_share_setopt(made, CURLSHOPT_USERDATA, this);
      curl_share_setopt(made, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
      curl_share_setopt(made, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
      share = made;
    });
    return share != nullptr;
  }

  CURL* acquire() {
    {
      std::lock_guard lock(idle_mutex);
      if (!idle.empty()) {
        CURL* h = idle.back();
        idle.pop_back();
        return h;
      }
    }
    return curl_easy_init();
  }

  void release(CURL* h) {
    // The reset clears every option, including the share and the callbacks, so send must set them
    // all again each time.
    curl_easy_reset(h);  // keeps the handle's open connections
    std::lock_guard lock(idle_mutex);
    // A handle released when eight are already idle is cleaned up, which closes its connections.
    if (idle.size() < kMaxIdleHandles) {
      idle.push_back(h);
      return;
    }
    curl_easy_cleanup(h);
  }
};

Result<std::unique_ptr<HttpClient>> HttpClient::create(HttpClientOptions options) {
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  // Without an extra authority file, nothing here touches curl, and creation cannot fail.
  if (!impl->options.extra_ca_file.empty()) {
    if (!global_init()) return make_error("The HTTP client could not be set up.");
    FILE* f = open_c_file(path_from_utf8(impl->options.extra_ca_file), "r");
    if (!f) return make_error("The extra certificate authority file could not be opened.");
    while (X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr)) impl->extra_cas.push_back(cert);
    std::fclose(f);
    if (impl->extra_cas.empty()) return make_error("The extra certificate authority file holds no certificate.");
    // Normalised through origin_of, so it compares equal to the string that add_extra_trust builds
    // from each effective address.
    auto origin = origin_of(impl->options.extra_ca_origin.c_str());
    if (!origin) return make_error("The extra certificate authority has no address to vouch for.");
    impl->extra_ca_origin = std::move(*origin);
  }
  return std::unique_ptr<HttpClient>(new HttpClient(std::move(impl)));
}

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpClient::~HttpClient() = default;

HttpResult HttpClient::send(const HttpRequest& request) {
  // Headers are checked before curl is started or a handle is taken, so a bad header costs
  // neither.
  for (const auto& [name, value] : request.headers) {
    if (!valid_header_value(name) || !valid_header_value(value)) {
      return HttpError{HttpError::Kind::Other, "A header value holds a control character and was not sent."};
    }
  }
  if (!impl_->start()) return HttpError{HttpError::Kind::Other, "The HTTP client could not be set up."};
  CURL* h = impl_->acquire();
  if (!h) return HttpError{HttpError::Kind::Other, "The HTTP client could not start a request."};

  HttpResponse response;
  // The callbacks keep this stack object's address only for the length of curl_easy_perform.
  Transfer transfer{h, &request, &response, impl_->options.error_body_wait, std::nullopt, {}};
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_slist* headers = nullptr;
  for (const auto& [name, value] : request.headers) {
    // "Name:" with nothing after it removes a header the client would add itself.
    std::string line = value.empty() ? name + ":" : name + ": " + value;
    headers = curl_slist_append(headers, line.c_str());
  }
  const bool post = request.method == "POST";
  if (post) headers = curl_slist_append(headers, "Expect:");  // no 100-continue round trip

  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // Only https is allowed, both for the first request and for any redirect, with at most 10
  // redirects.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  trust_system_authorities(h);
  if (!impl_->extra_cas.empty()) {
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &Impl::add_extra_trust);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, impl_.get());
  }
  curl_easy_setopt(h, CURLOPT_SHARE, impl_->share);
  curl_easy_setopt(h, CURLOPT_USERAGENT, USER_AGENT);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(impl_->options.connect_timeout.count()));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(impl_->options.request_timeout.count()));
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &write_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &write_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  // The progress callback is needed only when a body limit and its deadline can be set.
  if (request.error_body_limit) {
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &watch_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
  }
  if (post) {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // libcurl does not copy POSTFIELDS, so request.body must stay unchanged until
    // curl_easy_perform returns.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else if (request.method != "GET") {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);

  CURLcode code = curl_easy_perform(h);
  // Read again because headers_done may never have run, for example on a connect failure, where
  // the status stays 0.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  curl_slist_free_all(headers);
  impl_->release(h);

  // Once a limit was chosen, the abort from stopping the body is expected. For example, a 500
  // under skip_error_body comes back as status 500 with an empty body and complete false, not as
  // an HttpError.
  if (transfer.body_limit) {
    // The status was decided on its headers; the body is whatever came.
    response.complete = code == CURLE_OK;
    return response;
  }
  if (code != CURLE_OK) {
    // errbuf holds curl's more specific message when curl wrote one; otherwise the generic text
    // for the code is used.
    std::string description = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(code));
    return HttpError{kind_of(code), std::move(description)};
  }
  return response;
}

std::optional<std::size_t> skip_error_body(long status) {
  // A 2xx body is read whole; any other status gets a zero limit, so its body is not read.
  if (status >= 200 && status <= 299) return std::nullopt;
  return 0;
}

std::optional<std::size_t> cap_error_body(long status) {
  // Like skip_error_body, but keeps up to HTTP_ERROR_BODY_CAP bytes of a non-2xx body.
  if (status >= 200 && status <= 299) return std::nullopt;
  return HTTP_ERROR_BODY_CAP;
}

std::string HttpResponse::header(std::string_view name) const {
  // Linear search with case-insensitive names, returning the first match. A missing header and an
  // empty one both give an empty string.
  for (const auto& [key, value] : headers) {
    if (key.size() == name.size() &&
        std::equal(key.begin(), key.end(), name.begin(),
                   [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                               std::tolower(static_cast<unsigned char>(b)); })) {
      return value;
    }
  }
  return {};
}

bool valid_header_value(std::string_view value) {
  // Rejects CR, LF and every other control byte, so a name or value cannot end its header line
  // early and start another.
  return std::none_of(value.begin(), value.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
}

std::string status_text(long status) {
  static const std::pair<long, const char*> kPhrases[] = {
      {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {103, "Early Hints"},
      {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {203, "Non Authoritative Information"},
      {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"}, {207, "Multi-Status"},
      {208, "Already Reported"}, {226, "IM Used"}, {300, "Multiple Choices"}, {301, "Moved Permanently"},
      {302, "Found"}, {303, "See Other"}, {304, "Not Modified"}, {305, "Use Proxy"},
      {307, "Temporary Redirect"}, {308, "Permanent Redirect"}, {400, "Bad Request"}, {401, "Unauthorized"},
      {402, "Payment Required"}, {403, "Forbidden"}, {404, "Not Found"}, {405, "Method Not Allowed"},
      {406, "Not Acceptable"}, {407, "Proxy Authentication Required"}, {408, "Request Timeout"},
      {409, "Conflict"}, {410, "Gone"}, {411, "Length Required"}, {412, "Precondition Failed"},
      {413, "Payload Too Large"}, {414, "URI Too Long"}, {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"}, {417, "Expectation Failed"}, {418, "I'm a teapot"},
      {421, "Misdirected Request"}, {422, "Unprocessable Entity"}, {423, "Locked"}, {424, "Failed Dependency"},
      {426, "Upgrade Required"}, {428, "Precondition Required"}, {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"}, {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
      {503, "Service Unavailable"}, {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"}, {508, "Loop Detected"},
      {510, "Not Extended"}, {511, "Network Authentication Required"}};
  // Linear search of the table. A status not in it, such as 299, gives "299 <unknown status
  // code>".
  for (const auto& [code, phrase] : kPhrases) {
    if (code == status) return std::to_string(status) + " " + phrase;
  }
  return std::to_string(status) + " <unknown status code>";
}

std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields) {
  // Letters, digits and - . _ * stay as they are, a space becomes +, and every other byte becomes
  // %XX in upper-case hex. For example, "a b&c" becomes "a+b%26c".
  auto encode = [](std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '*') {
        out.push_back(static_cast<char>(c));
      } else if (c == ' ') {
        out.push_back('+');
      } else {
        out.push_back('%');
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
      }
    }
    return out;
  };
  std::string body;
  for (const auto& [name, value] : fields) {
    // Pairs are joined with & in the order given; an empty list gives an empty body.
    if (!body.empty()) body.push_back('&');
    body += encode(name);
    body.push_back('=');
    body += encode(value);
  }
  return body;
}

}  // namespace kavelo::api
