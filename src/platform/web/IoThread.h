#pragma once
// The process's I/O thread for the web clients (requests and websockets) and
// their shared TLS set-up; only the web library's own .cpp files include this.
#include <optional>
#include <string>
#include <utility>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>

namespace web::detail {

boost::asio::io_context& ClientIo();
bool IsIpAddress(const std::string& host);

// The system's roots plus `extraCaPem`, the peer's certificate checked against `host`. False: the extra
// authority could not be read.
template <class SslStream>
bool PrepareClientTls(boost::asio::ssl::context& ctx, SslStream& stream, const std::string& host,
                      const std::string& extraCaPem) {
  namespace ssl = boost::asio::ssl;
  boost::system::error_code ec;
  ctx.set_default_verify_paths(ec);
  if (!extraCaPem.empty()) {
    ctx.add_certificate_authority(boost::asio::buffer(extraCaPem), ec);
    if (ec) return false;
  }
  stream.set_verify_mode(ssl::verify_peer);
  stream.set_verify_callback(ssl::host_name_verification(host));
  if (!IsIpAddress(host)) SSL_set_tlsext_host_name(stream.native_handle(), host.c_str());
  return true;
}

}  // namespace web::detail
