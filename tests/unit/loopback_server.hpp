/*
 * The constructor binds a listening socket to a free loopback port, makes a stop pipe and starts
 * one thread that polls both. The destructor writes to the pipe, joins the thread, and closes
 * every descriptor, including connections kept open in Silent mode. Connections are served one at
 * a time on that thread. The recorded request lines and bodies are guarded by a mutex, so the test
 * thread can read them while the server runs.
 */
#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 for tests that need a real peer: it
// records each request body and answers with a chosen status, a redirect, or
// never.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LoopbackServer {
 public:
  enum class Mode { Answer, Silent, Redirect };

  explicit LoopbackServer(int status = 200, Mode mode = Mode::Answer, std::string location = {})
      : status_(status), mode_(mode), location_(std::move(location)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 64);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    // The port was left at zero so the system picks a free one, which getsockname reads back.
    port_ = ntohs(addr.sin_port);
    ::pipe2(stop_, O_CLOEXEC);
    // Started last, once fd_ and stop_ are ready, because loop reads both.
    thread_ = std::thread([this] { loop(); });
  }
  ~LoopbackServer() {
    ::write(stop_[1], "x", 1);
    thread_.join();
    for (int c : held_) ::close(c);
    ::close(fd_);
    ::close(stop_[0]);
    ::close(stop_[1]);
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }
  std::vector<std::string> bodies() {
    std::lock_guard lock(mu_);
    return bodies_;
  }
  std::vector<std::string> paths() {
    std::lock_guard lock(mu_);
    return paths_;
  }

 private:
  void loop() {
    for (;;) {
      pollfd p[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) continue;
      // The stop pipe is checked before accepting, so a pending connection is not served once
      // stopping is asked for.
      if (p[1].revents) return;
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      serve(c);
    }
  }

  void serve(int c) {
    std::string in;
    char buf[4096];
    std::size_t header_end;
    // Reads until the blank line that ends the headers; a peer that closes first is dropped
    // without being recorded.
    while ((header_end = in.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) return (void)::close(c);
      in.append(buf, static_cast<std::size_t>(n));
    }
    std::size_t length = 0;
    // Only a header spelled exactly "Content-Length: " within the header block is seen; without it
    // the body is taken as empty.
    if (auto pos = in.find("Content-Length: "); pos != std::string::npos && pos < header_end)
      length = std::stoul(in.substr(pos + 16));
    while (in.size() < header_end + 4 + length) {
      ssize_t n = ::read(c, buf, sizeof buf);
      // Stops if the peer closes early; the recorded body is then whatever arrived, up to length.
      if (n <= 0) break;
      in.append(buf, static_cast<std::size_t>(n));
    }
    {
      std::lock_guard lock(mu_);
      paths_.push_back(in.substr(0, in.find("\r\n")));
      bodies_.push_back(in.substr(header_end + 4, length));
    }
    if (mode_ == Mode::Silent) {
      // Kept open with no reply until the destructor, so the client waits for its own timeout.
      held_.push_back(c);
      return;
    }
    std::string out = mode_ == Mode::Redirect
                          ? "HTTP/1.1 302 Found\r\nLocation: " + location_ + "\r\nContent-Length: 0\r\n"
                          : "HTTP/1.1 " + std::to_string(status_) + " X\r\nContent-Length: 2\r\n";
    out += "Connection: close\r\n\r\n";
    // A redirect carries an empty body; other replies send the two-byte JSON object that matches
    // Content-Length: 2.
    if (mode_ != Mode::Redirect) out += "{}";
    ::write(c, out.data(), out.size());
    ::close(c);
  }

  int status_;
  Mode mode_;
  std::string location_;
  int fd_ = -1;
  int port_ = 0;
  int stop_[2] = {-1, -1};
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::string> bodies_, paths_;
  std::vector<int> held_;
};
