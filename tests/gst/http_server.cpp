/*
 * Serves one in-memory body over loopback HTTP with blocking sockets, using one thread to accept
 * and another for each connection. Serve reads a single request head, answers 200, 206 or 416, and
 * has SendBody write the requested bytes in chunks. One mutex guards the hold limit, the stop flag
 * and the counters, and a condition variable wakes senders parked at the limit. Shutdown depends
 * on order: set the flag, wake the senders, end the accept loop, then join.
 */
#include "http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace gsttest {

namespace {

constexpr size_t kChunk = 16384;

bool SendAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client's hang-up
    // into an error return instead of a SIGPIPE that would end the test process.
    ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The request head, up to the blank line; empty when the client went away.
std::string ReadHead(int fd) {
  std::string head;
  char c;
  // A head that reaches 16384 bytes without a blank line also comes back empty.
  while (head.size() < 16384 && recv(fd, &c, 1, 0) == 1) {
    head += c;
    if (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0) return head;
  }
  return std::string();
}

// "Range: bytes=FROM-" or "bytes=FROM-TO" (TO inclusive); false without one.
bool ParseRange(const std::string& head, uint64_t size, uint64_t* from, uint64_t* to) {
  size_t line = 0;
  while ((line = head.find("\r\n", line)) != std::string::npos) {
    line += 2;
    if (strncasecmp(head.c_str() + line, "Range:", 6) != 0) continue;
    unsigned long long a = 0, b = 0;
    int got = sscanf(head.c_str() + line + 6, " bytes=%llu-%llu", &a, &b);
    // The result is half-open: with a size of 1000, "bytes=0-99" gives 0 and 100, and "bytes=200-"
    // gives 200 and 1000.
    if (got < 1) return false;
    *from = a;
    *to = got == 2 ? std::min<uint64_t>(b + 1, size) : size;
    return true;
  }
  return false;
}

}  // namespace

HttpServer::HttpServer(std::vector<uint8_t> body) : body_(std::move(body)) {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  int yes = 1;
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname reads it back for Url.
  address.sin_port = 0;
  bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  listen(listener_, 16);
  acceptor_ = std::thread(&HttpServer::Accept, this);
}

HttpServer::~HttpServer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  released_.notify_all();
  // Wakes the thread blocked in accept, which close alone need not do on Linux.
  shutdown(listener_, SHUT_RDWR);
  close(listener_);
  // Joined first, so that connections_ can no longer grow while the loop below walks it.
  acceptor_.join();
  for (std::thread& t : connections_) t.join();
}

std::string HttpServer::Url(const std::string& name) const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/" + name;
}

// The limit counts bytes sent within a response, not offsets in the file, so a range starting late
// gets the same allowance.
void HttpServer::Hold(uint64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  holdAfter_ = bytes;
}

void HttpServer::Release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    holdAfter_ = UINT64_MAX;
  }
  released_.notify_all();
}

uint64_t HttpServer::Served() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return served_;
}

int HttpServer::RangeRequests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return rangeRequests_;
}

void HttpServer::Accept() {
  for (;;) {
    int client = accept(listener_, nullptr, nullptr);
    if (client < 0) return;  // shut down
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
      close(client);
      return;
    }
    connections_.emplace_back(&HttpServer::Serve, this, client);
  }
}

void HttpServer::Serve(int client) {
  // One request per connection: every response says "Connection: close".
  const std::string head = ReadHead(client);
  if (!head.empty()) {
    const uint64_t size = body_.size();
    uint64_t from = 0, to = size;
    const bool range = ParseRange(head, size, &from, &to);
    const bool headOnly = head.compare(0, 5, "HEAD ") == 0;
    char reply[512];
    if (range && from >= size && size > 0) {
      snprintf(reply, sizeof reply,
               "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */%llu\r\n"
               "Content-Length: 0\r\nConnection: close\r\n\r\n",
               static_cast<unsigned long long>(size));
      SendAll(client, reply, strlen(reply));
    } else {
      if (range) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++rangeRequests_;
      }
      // Content-Range names the last byte inclusively, hence to - 1.
      int n = range ? snprintf(reply, sizeof reply,
                               "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes "
                               "%llu-%llu/%llu\r\n",
                               static_cast<unsigned long long>(from),
                               static_cast<unsigned long long>(to - 1),
                               static_cast<unsigned long long>(size))
                    : snprintf(reply, sizeof reply, "HTTP/1.1 200 OK\r\n");
      snprintf(reply + n, sizeof reply - static_cast<size_t>(n),
               "Content-Length: %llu\r\nContent-Type: audio/aac\r\nAccept-Ranges: bytes\r\n"
               "Connection: close\r\n\r\n",
               static_cast<unsigned long long>(to - from));
      // HEAD gets the same headers, Content-Length included, but no body.
      if (SendAll(client, reply, strlen(reply)) && !headOnly) SendBody(client, from, to);
    }
  }
  close(client);
}

bool HttpServer::SendBody(int client, uint64_t from, uint64_t to) {
  uint64_t sent = 0;
  for (uint64_t at = from; at < to;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(kChunk, to - at));
    {
      std::unique_lock<std::mutex> lock(mutex_);
      released_.wait(lock, [&] { return stopping_ || sent < holdAfter_; });
      if (stopping_) return false;
      // Trims the chunk to land on the limit: with a hold at 20000, the sends are 16384 and then
      // 3616 bytes. The wait and this line share one lock, so the difference is above zero.
      n = static_cast<size_t>(std::min<uint64_t>(n, holdAfter_ - sent));
    }
    // Sent without the lock, so a slow client can't block Release or the counters.
    if (!SendAll(client, body_.data() + at, n)) return false;
    at += n;
    sent += n;
    std::lock_guard<std::mutex> lock(mutex_);
    served_ += n;
  }
  return true;
}

}  // namespace gsttest
