// A TCP relay on 127.0.0.1 in front of a GIOP server that counts the messages
// the server sends back, so that a test can tell that a reply really came in
// fragments, and keeps every byte that passes, for tests of what the wire
// shows.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace interop {

class Giop_Relay {
 public:
  // GIOP message types as the header carries them.
  enum Message_Type { Reply = 1, CloseConnection = 5, Fragment = 7 };

  explicit Giop_Relay(unsigned short target_port);
  ~Giop_Relay();
  Giop_Relay(const Giop_Relay &) = delete;
  Giop_Relay &operator=(const Giop_Relay &) = delete;

  // The port clients connect to; 0 when the relay could not listen.
  unsigned short port() const { return port_; }
  // Messages of this type that the server has sent so far.
  std::size_t from_server(Message_Type type) const { return counts_[type].load(); }
  // Client connections accepted so far.
  std::size_t accepted() const { return accepted_.load(); }
  // Messages from the server whose "more fragments follow" flag was set.
  std::size_t followed_by_fragments() const { return more_.load(); }
  // Every byte relayed so far in one direction, connections one after another.
  std::vector<unsigned char> wire(bool from_server) const;

 private:
  void accept_loop();
  void pump(int from, int to, bool count);
  void count(std::vector<unsigned char> &pending);

  unsigned short target_port_;
  unsigned short port_ = 0;
  int listener_ = -1;
  std::atomic<bool> stopping_{false};
  std::array<std::atomic<std::size_t>, 8> counts_{};
  std::atomic<std::size_t> more_{0};
  std::atomic<std::size_t> accepted_{0};
  mutable std::mutex lock_;
  std::vector<unsigned char> wire_[2];  // from the client, from the server
  std::vector<int> sockets_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace interop
