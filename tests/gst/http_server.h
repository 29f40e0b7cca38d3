// A small HTTP/1.1 server on 127.0.0.1 inside the test process, serving one
// file with Range requests, so that souphttpsrc can be tested without
// anything installed. It can hold every response after a number of bytes
// until told to go on: that shows what a client needed before it could go
// on itself, without any timing.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace gsttest {

class HttpServer {
 public:
  explicit HttpServer(std::vector<uint8_t> body);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // The address of the file, under any name.
  std::string Url(const std::string& name) const;

  // From now on each response stops after `bytes` bytes of the body until
  // Release; responses already past that point stop at once.
  void Hold(uint64_t bytes);
  void Release();

  uint64_t Served() const;    // body bytes sent so far, over every response
  int RangeRequests() const;  // requests that asked for a range
  uint64_t Size() const { return body_.size(); }

 private:
  void Accept();
  void Serve(int client);
  // Sends [from, to) of the body, honouring the hold. False once the client
  // is gone or the server stops.
  bool SendBody(int client, uint64_t from, uint64_t to);

  const std::vector<uint8_t> body_;
  int listener_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::vector<std::thread> connections_;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  uint64_t holdAfter_ = UINT64_MAX;
  bool stopping_ = false;
  uint64_t served_ = 0;
  int rangeRequests_ = 0;
};

}  // namespace gsttest
