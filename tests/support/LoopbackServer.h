#pragma once
// A small HTTP(S) server on 127.0.0.1 for the web client's tests. It answers
// one connection at a time with what the test's handler says.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace webtest {

struct Seen {
  std::string method, target, body, contentType;
};

struct Reply {
  enum class Mode { Normal, CloseAtOnce, Garbage };
  int status = 200;
  std::string body;
  std::string contentType = "text/plain";
  int delayMs = 0;
  Mode mode = Mode::Normal;
  bool chunked = false;  // no Content-Length
};

// A throw-away self-signed certificate that is its own authority, with its key, as PEM.
void MakeTestCertificate(const std::vector<std::string>& subjectAltNames, std::string& certPem, std::string& keyPem);

class LoopbackServer {
 public:
  using Handler = std::function<Reply(const Seen&)>;
  struct Tls {
    std::vector<std::string> subjectAltNames = {"IP:127.0.0.1", "DNS:localhost"};
  };

  explicit LoopbackServer(Handler handler);
  LoopbackServer(Handler handler, Tls tls);
  ~LoopbackServer();

  uint16_t port() const;
  // "http://127.0.0.1:<port>" or "https://..."
  std::string base() const;
  // The self-signed certificate as PEM, to trust it in a test.
  const std::string& certificatePem() const;
  std::vector<Seen> seen() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace webtest
