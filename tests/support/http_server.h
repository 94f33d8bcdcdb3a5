// A small HTTP/1.0 server on the loopback interface for the download tests, running on a
// thread of the test: it serves byte strings by path, honours "Range: bytes=N-" with 206,
// and can misbehave on purpose (a transfer cut halfway, 404, a wrong length, garbage, an
// endless body, a redirection loop). It records every request it saw.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vornik::test {

enum class Misbehaviour {
  kNone,
  kCutHalfway,     // the full length announced, half the body sent, the connection closed
  kNotFound,       // 404 with an error page
  kLengthTooLong,  // twice the length announced, the body sent once, the connection closed
  kGarbage,        // bytes that are no HTTP response
  kEndless,        // 200 without a length, and bytes until the client gives up
  kRedirectLoop,   // 302 to the same path, for ever
  kSilent,         // the connection accepted and nothing answered until the client gives up
  kSlow,           // the file sent in small pieces with pauses between them
};

struct SeenRequest {
  std::string method, path, range;  // range: the "Range" header's value, or empty
};

class LoopbackHttpServer {
 public:
  LoopbackHttpServer();
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  std::string Url(const std::string& path) const;  // "http://127.0.0.1:PORT/path"
  void Serve(const std::string& path, std::string content);
  // The next `times` GET requests of the path misbehave (HEAD requests only for the answers
  // that are no file: 404, garbage, redirection, silence); then it is served again.
  void Misbehave(const std::string& path, Misbehaviour how, int times = 1000000);
  std::vector<SeenRequest> Requests() const;
  size_t GetCount(const std::string& path) const;

 private:
  void Loop();
  void Answer(uintptr_t client);

  uintptr_t listener_ = ~uintptr_t(0);  // the listening socket
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex lock_;
  std::map<std::string, std::string> content_;
  std::map<std::string, std::pair<Misbehaviour, int>> misbehave_;
  std::vector<SeenRequest> requests_;
  std::thread thread_;
};

}  // namespace vornik::test
