/*
 * Answers HTTP or HTTPS requests on a loopback port from one background thread that takes
 * connections in turn. The constructors fill Impl, including the certificate and TLS context when
 * asked for, and start the thread last, so Loop finds its settings complete. Serve records each
 * request under a mutex before the handler chooses the reply, and seen() copies that record for
 * the test thread. The destructor sets a flag, wakes the thread and joins it before Impl goes
 * away.
 */
#include "LoopbackServer.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <optional>
#include <utility>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <thread>

namespace webtest {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

void MakeTestCertificate(const std::vector<std::string>& sans, std::string& certPem, std::string& keyPem) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* x = X509_new();
  // The version field counts from zero, so 2 means X.509 v3, which extensions require.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
  X509_gmtime_adj(X509_getm_notBefore(x), -60);
  X509_gmtime_adj(X509_getm_notAfter(x), 3600);
  X509_set_pubkey(x, key);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("citygame test"), -1,
                             -1, 0);
  // Issuer and subject are the same name, and the key below signs its own certificate, which makes
  // it self-signed.
  X509_set_issuer_name(x, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
  std::string san;
  for (auto& s : sans) san += (san.empty() ? "" : ",") + s;
  for (auto [nid, value] : {std::pair<int, std::string>{NID_basic_constraints, "critical,CA:TRUE"},
                            std::pair<int, std::string>{NID_subject_alt_name, san}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    X509_add_ext(x, ext, -1);
    X509_EXTENSION_free(ext);
  }
  // The signature covers the names, dates and extensions, so it has to come after all of them.
  X509_sign(x, key, EVP_sha256());
  BIO* b = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(b, x);
  char* data = nullptr;
  long n = BIO_get_mem_data(b, &data);
  // The data pointer refers to memory owned by the BIO, so the text is copied before BIO_free.
  certPem.assign(data, size_t(n));
  BIO_free(b);
  b = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr);
  n = BIO_get_mem_data(b, &data);
  keyPem.assign(data, size_t(n));
  BIO_free(b);
  X509_free(x);
  EVP_PKEY_free(key);
}

struct LoopbackServer::Impl {
  Handler handler;
  bool tls = false;
  std::string certPem, keyPem;
  // Declared before the acceptor, which is built from it and must be destroyed first.
  asio::io_context io;
  std::optional<ssl::context> sslCtx;
  tcp::acceptor acceptor{io};
  std::thread thread;
  std::atomic<bool> stopping{false};
  mutable std::mutex mu;
  std::vector<Seen> seen;

  template <class Stream>
  void Serve(Stream& stream) {
    beast::flat_buffer buf;
    http::request<http::string_body> req;
    beast::error_code ec;
    http::read(stream, buf, req, ec);
    // A connection that ends without a full request is dropped without a record, and the handler
    // is not called.
    if (ec) return;
    Seen s{std::string(req.method_string()), std::string(req.target()), req.body(),
           std::string(req[http::field::content_type])};
    {
      std::lock_guard<std::mutex> lock(mu);
      seen.push_back(s);
    }
    // Runs on the server thread after the lock is released, so a handler may call seen() without a
    // deadlock. A delay here also holds up the connections waiting behind this one.
    Reply r = handler(s);
    if (r.delayMs) std::this_thread::sleep_for(std::chrono::milliseconds(r.delayMs));
    if (r.mode == Reply::Mode::CloseAtOnce) return;
    if (r.mode == Reply::Mode::Garbage) {
      asio::write(stream, asio::buffer(std::string("this is not HTTP at all\r\n\r\n")), ec);
      return;
    }
    http::response<http::string_body> res{http::int_to_status(unsigned(r.status)), 11};
    res.set(http::field::content_type, r.contentType);
    res.body() = r.body;
    res.keep_alive(false);
    // A chunked reply carries no length, while prepare_payload sets Content-Length from the body.
    if (r.chunked) res.chunked(true);
    else res.prepare_payload();
    http::write(stream, res, ec);
  }

  void Loop() {
    while (!stopping) {
      tcp::socket sock(io);
      beast::error_code ec;
      acceptor.accept(sock, ec);
      // Checked again after accept, because the connection that woke it may be the destructor's.
      if (stopping) return;
      if (ec) continue;
      if (tls) {
        ssl::stream<tcp::socket> stream(std::move(sock), *sslCtx);
        stream.handshake(ssl::stream_base::server, ec);
        // A failed handshake leaves no record, and the loop goes on to the next connection.
        if (!ec) Serve(stream);
        stream.shutdown(ec);
      } else {
        Serve(sock);
        sock.shutdown(tcp::socket::shutdown_both, ec);
      }
    }
  }

  void Start() {
    // Port 0 lets the system pick a free port. Listening starts before the thread does, so port()
    // is valid and clients can connect once the constructor returns.
    tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
    acceptor.open(ep.protocol());
    acceptor.bind(ep);
    acceptor.listen();
    thread = std::thread([this] { Loop(); });
  }
};

LoopbackServer::LoopbackServer(Handler handler) : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
  impl_->Start();
}

LoopbackServer::LoopbackServer(Handler handler, Tls tls) : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
  impl_->tls = true;
  MakeTestCertificate(tls.subjectAltNames, impl_->certPem, impl_->keyPem);
  impl_->sslCtx.emplace(ssl::context::tls_server);
  impl_->sslCtx->use_certificate_chain(asio::buffer(impl_->certPem));
  impl_->sslCtx->use_private_key(asio::buffer(impl_->keyPem), ssl::context::pem);
  impl_->Start();
}

LoopbackServer::~LoopbackServer() {
  // Set before the wake-up connection, or Loop would go on to serve it and later block again.
  impl_->stopping = true;
  // Wake the blocking accept with a connection of our own.
  beast::error_code ec;
  asio::io_context io;
  tcp::socket poke(io);
  poke.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port()), ec);
  if (impl_->thread.joinable()) impl_->thread.join();
}

uint16_t LoopbackServer::port() const { return impl_->acceptor.local_endpoint().port(); }
std::string LoopbackServer::base() const {
  return std::string(impl_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port());
}
const std::string& LoopbackServer::certificatePem() const { return impl_->certPem; }
std::vector<Seen> LoopbackServer::seen() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->seen;
}

}  // namespace webtest
