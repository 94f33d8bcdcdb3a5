/*
 * Serves fixed byte contents over HTTP/1.0 on a free loopback port, records every request, and can
 * be told to answer chosen paths badly a set number of times. The constructor binds and starts a
 * single thread running Loop, which accepts one connection at a time and passes it to Answer.
 * Serve, Misbehave, Requests and GetCount share content_, misbehave_ and requests_ with that
 * thread under lock_. The destructor sets stop_ before closing the listener, so the failing accept
 * ends Loop.
 */
#include "tests/support/http_server.h"

#include <winsock2.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace vornik::test {

namespace {

bool SendAll(SOCKET s, const char* data, size_t size) {
  while (size > 0) {
    // Each send is capped at 1 MiB so the size fits the int parameter; a zero or negative result
    // counts as failure.
    int n = send(s, data, int(std::min<size_t>(size, 1 << 20)), 0);
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}
bool SendAll(SOCKET s, const std::string& text) { return SendAll(s, text.data(), text.size()); }

std::string HeaderValue(const std::string& request, const std::string& name) {
  // Only the request is lowered, so `name` must be given in lower case; lowering keeps the length,
  // so offsets found in `lower` hold in `request`.
  std::string lower = request;
  for (char& c : lower) c = char(tolower(static_cast<unsigned char>(c)));
  size_t at = lower.find("\r\n" + name + ":");
  if (at == std::string::npos) return std::string();
  // Skips the "\r\n", the name and the colon; leading blanks are then trimmed.
  at += name.size() + 3;
  size_t end = request.find("\r\n", at);
  std::string value = request.substr(at, end - at);
  while (!value.empty() && value.front() == ' ') value.erase(value.begin());
  return value;
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer() {
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  listener_ = uintptr_t(listener);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, which getsockname then reports.
  address.sin_port = 0;
  if (listener == INVALID_SOCKET || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 16) != 0)
    throw std::runtime_error("the loopback server cannot listen");
  int length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Loop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  stop_ = true;
  closesocket(SOCKET(listener_));
  if (thread_.joinable()) thread_.join();
  WSACleanup();
}

std::string LoopbackHttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
}

void LoopbackHttpServer::Serve(const std::string& path, std::string content) {
  std::lock_guard<std::mutex> g(lock_);
  content_["/" + path] = std::move(content);
}

void LoopbackHttpServer::Misbehave(const std::string& path, Misbehaviour how, int times) {
  std::lock_guard<std::mutex> g(lock_);
  misbehave_["/" + path] = {how, times};
}

std::vector<SeenRequest> LoopbackHttpServer::Requests() const {
  std::lock_guard<std::mutex> g(lock_);
  return requests_;
}

size_t LoopbackHttpServer::GetCount(const std::string& path) const {
  std::lock_guard<std::mutex> g(lock_);
  return size_t(std::count_if(requests_.begin(), requests_.end(),
                              [&](const SeenRequest& r) { return r.method == "GET" && r.path == "/" + path; }));
}

void LoopbackHttpServer::Loop() {
  while (!stop_) {
    SOCKET client = accept(SOCKET(listener_), nullptr, nullptr);
    if (client == INVALID_SOCKET) break;
    // Connections are answered one after another, so a slow misbehaviour delays every later
    // client.
    Answer(uintptr_t(client));
    shutdown(client, SD_BOTH);
    closesocket(client);
  }
}

void LoopbackHttpServer::Answer(uintptr_t socketHandle) {
  const SOCKET client = SOCKET(socketHandle);
  DWORD timeout = 15000;
  setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
  setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
  std::string request;
  char buffer[4096];
  // Reads until the blank line that ends the headers, or until 64 KiB; a connection that closes or
  // times out before that is dropped without being recorded.
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    int n = recv(client, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    request.append(buffer, size_t(n));
  }
  SeenRequest seen;
  size_t space = request.find(' '), second = request.find(' ', space + 1);
  seen.method = request.substr(0, space);
  // For "GET /a.bin HTTP/1.0" the path is "/a.bin", which matches the key Serve stored with its
  // leading slash.
  seen.path = request.substr(space + 1, second - space - 1);
  seen.range = HeaderValue(request, "range");
  std::string content;
  bool found = false;
  Misbehaviour how = Misbehaviour::kNone;
  {
    std::lock_guard<std::mutex> g(lock_);
    requests_.push_back(seen);
    auto c = content_.find(seen.path);
    found = c != content_.end();
    if (found) content = c->second;
    auto m = misbehave_.find(seen.path);
    // A misbehaviour acts while its count is above zero, and only a GET uses one up.
    if (m != misbehave_.end() && m->second.second > 0) {
      how = m->second.first;
      const bool fileAnswer = how == Misbehaviour::kCutHalfway || how == Misbehaviour::kLengthTooLong ||
                              how == Misbehaviour::kEndless || how == Misbehaviour::kSlow;
      // A HEAD keeps the non-file misbehaviours (not found, garbage, redirect loop, silence)
      // without using up a count.
      if (seen.method == "GET" || !fileAnswer) {
        if (seen.method == "GET") --m->second.second;
      } else {
        how = Misbehaviour::kNone;  // a HEAD before a broken GET looks sound
      }
    }
  }
  const bool head = seen.method == "HEAD";
  switch (how) {
    case Misbehaviour::kNotFound:
      found = false;
      break;
    case Misbehaviour::kGarbage: {
      std::string garbage(3000, '\0');
      for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = char((i * 7919 + 13) % 251);
      SendAll(client, garbage);
      return;
    }
    case Misbehaviour::kRedirectLoop:
      // Redirecting to the same path makes a client that follows redirects loop until it gives up.
      SendAll(client, "HTTP/1.0 302 Found\r\nLocation: " + seen.path + "\r\nContent-Length: 0\r\n\r\n");
      return;
    case Misbehaviour::kSilent: {
      // until the client closes, or the test's patience ends
      while (!stop_ && recv(client, buffer, sizeof buffer, 0) > 0) {
      }
      return;
    }
    case Misbehaviour::kEndless: {
      SendAll(client, "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n");
      std::string chunk(65536, 'x');
      // Streaming stops after 60 seconds, when the server stops, or when the client stops reading.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!stop_ && std::chrono::steady_clock::now() < until && SendAll(client, chunk)) {
      }
      return;
    }
    default:
      break;
  }
  if (!found) {
    const std::string page = "<html><body>404 Not Found</body></html>";
    SendAll(client, "HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: " +
                        std::to_string(page.size()) + "\r\n\r\n" + (head ? "" : page));
    return;
  }
  size_t start = 0;
  // strtoull stops at the '-', so "bytes=400-" yields 400 and any end of the range is ignored.
  if (seen.range.compare(0, 6, "bytes=") == 0) start = size_t(std::strtoull(seen.range.c_str() + 6, nullptr, 10));
  // A start at or past the end gives a plain 200 with the whole content.
  const bool ranged = !seen.range.empty() && start < content.size();
  const size_t length = content.size() - (ranged ? start : 0);
  std::string header = ranged ? "HTTP/1.0 206 Partial Content\r\n" : "HTTP/1.0 200 OK\r\n";
  header += "Content-Type: application/octet-stream\r\nAccept-Ranges: bytes\r\n";
  const size_t announced = how == Misbehaviour::kLengthTooLong ? length * 2 : length;
  // For 1000 bytes and "bytes=400-": 206, length 600, "bytes 400-999/1000"; with kLengthTooLong,
  // Content-Length 1200 and total 1600.
  if (ranged)
    header += "Content-Range: bytes " + std::to_string(start) + "-" + std::to_string(content.size() - 1) + "/" +
              std::to_string(how == Misbehaviour::kLengthTooLong ? start + announced : content.size()) + "\r\n";
  header += "Content-Length: " + std::to_string(announced) + "\r\n\r\n";
  // A HEAD gets the same headers as a GET but no body.
  if (!SendAll(client, header) || head) return;
  const char* body = content.data() + (ranged ? start : 0);
  if (how == Misbehaviour::kSlow) {
    // The body goes out in 4 KiB pieces 50 ms apart, so 1 MiB takes about 13 seconds.
    for (size_t sent = 0; sent < length && !stop_; sent += 4096) {
      if (!SendAll(client, body + sent, std::min<size_t>(4096, length - sent))) return;
      Sleep(50);
    }
    return;
  }
  // kCutHalfway sends half the body while the header announced all of it; for 600 bytes, 300
  // arrive.
  SendAll(client, body, how == Misbehaviour::kCutHalfway ? length / 2 : length);
}

}  // namespace vornik::test
