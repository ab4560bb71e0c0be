/*
 * Trusts one development service's certificate in a WebKit context. trust_dev_service checks that
 * the address is https with a host and an explicit port, and loads the given PEM file as a TLS
 * database. presented_certificate then connects with a handshake checked against that database.
 * The certificate that passes is allowed in the context for that host alone.
 */
#include "backends/linux/dev_service_trust_linux.h"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace kavelo::linux_backend {

namespace {

// In seconds; bounds the connect and the handshake, so an absent service fails instead of hanging.
constexpr guint CONNECT_TIMEOUT_SECONDS = 5;

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

// Takes ownership of the error and frees it; "unknown error" stands in when none was set.
std::string take_message(GError* error) {
  std::string text = error && error->message ? error->message : "unknown error";
  g_clear_error(&error);
  return text;
}

// The certificate the service presents, after a full handshake that checks
// it against `database` and the host name.
Result<GPtr<GTlsCertificate>> presented_certificate(const std::string& host, guint16 port, GTlsDatabase* database) {
  GPtr<GSocketClient> client(g_socket_client_new());
  g_socket_client_set_timeout(client.get(), CONNECT_TIMEOUT_SECONDS);
  g_socket_client_set_tls(client.get(), TRUE);
  // Installing the database when the handshake begins makes it check the peer against the given
  // authorities rather than the default database. The raw database pointer must outlive the
  // connect call; the caller's GPtr keeps it alive.
  g_signal_connect(client.get(), "event",
                   G_CALLBACK(+[](GSocketClient*, GSocketClientEvent event, GSocketConnectable*,
                                  GIOStream* connection, gpointer db) {
                     if (event == G_SOCKET_CLIENT_TLS_HANDSHAKING) {
                       g_tls_connection_set_database(G_TLS_CONNECTION(connection), G_TLS_DATABASE(db));
                     }
                   }),
                   database);
  GError* error = nullptr;
  GPtr<GSocketConnection> connection(
      g_socket_client_connect_to_host(client.get(), host.c_str(), port, nullptr, &error));
  if (!connection) return make_error(take_message(error));
  GIOStream* stream = G_IO_STREAM(connection.get());
  // With TLS on, the client may hand back a TCP wrapper around the TLS stream; unwrapping reaches
  // the TLS connection.
  if (G_IS_TCP_WRAPPER_CONNECTION(stream)) {
    stream = g_tcp_wrapper_connection_get_base_io_stream(G_TCP_WRAPPER_CONNECTION(stream));
  }
  if (!G_IS_TLS_CONNECTION(stream)) return make_error("the connection is not encrypted");
  GTlsConnection* tls = G_TLS_CONNECTION(stream);
  // The handshake already refused anything the authority did not sign for
  // this host; this guards against a library that only reports it.
  if (g_tls_connection_get_peer_certificate_errors(tls) != 0) return make_error("the certificate does not check out");
  GTlsCertificate* certificate = g_tls_connection_get_peer_certificate(tls);
  if (!certificate) return make_error("the service presented no certificate");
  // Close errors are ignored. The reference taken below keeps the certificate alive after the
  // connection is released on return.
  g_io_stream_close(G_IO_STREAM(connection.get()), nullptr, nullptr);
  return GPtr<GTlsCertificate>(G_TLS_CERTIFICATE(g_object_ref(certificate)));
}

}  // namespace

Status trust_dev_service(WebKitWebContext* context, const std::string& service_url,
                         const std::filesystem::path& ca_file) {
  GError* error = nullptr;
  GUri* uri = g_uri_parse(service_url.c_str(), G_URI_FLAGS_NONE, &error);
  if (!uri) return make_error("the address cannot be read: " + take_message(error));
  std::string scheme = g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "";
  std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
  int port = g_uri_get_port(uri);
  g_uri_unref(uri);
  if (scheme != "https" || host.empty() || port <= 0 || port > 65535) {
    return make_error("the address is not https://<host>:<port>");
  }

  GPtr<GTlsDatabase> database(g_tls_file_database_new(ca_file.c_str(), &error));
  if (!database) return make_error("the certificate authority file cannot be read: " + take_message(error));
  // The range check above keeps the port within 1..65535, which guint16 holds.
  auto certificate = presented_certificate(host, static_cast<guint16>(port), database.get());
  if (!certificate.ok()) return make_error("no trusted connection to " + service_url + ": " + certificate.error_text());
  // Only this exact certificate is allowed, and only for this host.
  webkit_web_context_allow_tls_certificate_for_host(context, certificate.value().get(), host.c_str());
  return {};
}

}  // namespace kavelo::linux_backend
