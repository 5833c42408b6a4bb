#pragma once
// The embedded backend's small HTTP server on the loopback interface: it
// serves download addresses of stored files and opens verification links.
// Runs on a thread of its own; Beast stays inside the .cpp.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace backend {

class HttpEndpoint {
 public:
  struct Request {
    std::string method;
    std::string target;  // path and query as received
  };
  struct Response {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::vector<uint8_t> body;
    static Response Text(int status, const std::string& text);
  };
  using Handler = std::function<Response(const Request&)>;

  HttpEndpoint();
  ~HttpEndpoint();
  HttpEndpoint(const HttpEndpoint&) = delete;
  HttpEndpoint& operator=(const HttpEndpoint&) = delete;

  // Listens on host:port (0: any free port) with at most maxConnections open
  // at once (further ones wait in the backlog); false with a reason when it cannot.
  bool Start(const std::string& host, uint16_t port, size_t maxConnections, Handler handler, std::string& why);
  void Stop();
  bool running() const;
  uint16_t port() const;
  const std::string& host() const;
  // Accepts that failed (descriptors ran out...), each followed by a pause.
  uint64_t acceptFailures() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace backend
