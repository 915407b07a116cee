/*
 * Relays UDP on loopback between a client and a simulated controller: requests pass to the
 * controller unchanged, and each reply may have the data of its frame rewritten by a callback
 * before it goes back. The constructor binds the front socket to a free port, connects the back
 * socket to the controller and starts a worker thread, which the destructor stops and joins before
 * closing both sockets. Rewritten rebuilds the length bytes, checksum and datagram length around
 * the changed data.
 */
#include "ReplyRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "RequestSim.h"

namespace corvane::test {
namespace {

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

}  // namespace

ReplyRelay::ReplyRelay(uint16_t controllerPort, Rewrite rewrite) : rewrite_(std::move(rewrite)) {
  front_ = socket(AF_INET, SOCK_DGRAM, 0);
  back_ = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in local = Loopback(0);
  socklen_t len = sizeof local;
  const sockaddr_in controller = Loopback(controllerPort);
  // On any failed socket step both descriptors are closed and set to -1, and no thread starts.
  if (front_ < 0 || back_ < 0 || bind(front_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      getsockname(front_, reinterpret_cast<sockaddr*>(&local), &len) != 0 ||
      connect(back_, reinterpret_cast<const sockaddr*>(&controller), sizeof controller) != 0) {
    if (front_ >= 0) close(front_);
    if (back_ >= 0) close(back_);
    front_ = back_ = -1;
    return;
  }
  // Binding to port 0 lets the system pick the port; getsockname reports which one.
  port_ = ntohs(local.sin_port);
  thread_ = std::thread([this] { Run(); });
}

ReplyRelay::~ReplyRelay() {
  // The loop checks stop_ on each pass, and poll's 20 ms timeout bounds how long join waits.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (front_ >= 0) close(front_);
  if (back_ >= 0) close(back_);
}

void ReplyRelay::Run() {
  sockaddr_in client{};
  bool haveClient = false;
  uint8_t buffer[2048];
  while (!stop_) {
    pollfd fds[2] = {{front_, POLLIN, 0}, {back_, POLLIN, 0}};
    // Replies go to the last client that sent a request; replies arriving before any request are
    // dropped.
    if (poll(fds, 2, 20) <= 0) continue;
    if ((fds[0].revents & POLLIN) != 0) {
      socklen_t len = sizeof client;
      const ssize_t n =
          recvfrom(front_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&client), &len);
      if (n > 0) {
        haveClient = true;
        send(back_, buffer, static_cast<std::size_t>(n), 0);
      }
    }
    // POLLERR also leads to a recv, which takes a pending error off the connected back socket.
    if ((fds[1].revents & (POLLIN | POLLERR)) != 0) {
      const ssize_t n = recv(back_, buffer, sizeof buffer, 0);
      if (n > 0 && haveClient) {
        const std::vector<uint8_t> out = Rewritten(buffer, static_cast<std::size_t>(n));
        sendto(front_, out.data(), out.size(), 0, reinterpret_cast<const sockaddr*>(&client), sizeof client);
      }
    }
  }
}

std::vector<uint8_t> ReplyRelay::Rewritten(const uint8_t* d, std::size_t n) const {
  std::vector<uint8_t> same(d, d + n);
  // Datagram: 6-byte head, then a long frame 68 LE LE 68 DA SA FC data CS 16.
  if (!rewrite_ || n < 6 + 9 || d[6] != 0x68) return same;
  // The data is LE minus the three bytes DA, SA and FC, e.g. LE 10 gives 7 data bytes from offset
  // 13; the whole frame needs 6 + LE + 6 bytes.
  const std::size_t le = d[7];
  if (le < 3 || 6 + le + 6 > n) return same;
  std::vector<uint8_t> data(d + 13, d + 13 + (le - 3));
  rewrite_(data);

  std::vector<uint8_t> out(d, d + 6);
  const uint8_t newLe = static_cast<uint8_t>(data.size() + 3);
  const uint8_t head[] = {0x68, newLe, newLe, 0x68, d[10], d[11], d[12]};
  out.insert(out.end(), head, head + sizeof head);
  out.insert(out.end(), data.begin(), data.end());
  // The checksum is the low byte of the sum of DA, SA, FC and the new data.
  unsigned sum = d[10] + d[11] + d[12];
  for (uint8_t b : data) sum += b;
  out.push_back(static_cast<uint8_t>(sum));
  out.push_back(0x16);
  // The frame length after the 6-byte head goes big-endian into bytes 4 and 5, e.g. 20 data bytes
  // give 4 + 3 + 20 + 2 = 29.
  const std::size_t frame = out.size() - 6;
  out[4] = static_cast<uint8_t>(frame >> 8);
  out[5] = static_cast<uint8_t>(frame);
  // An odd total length is padded with one zero byte.
  if (out.size() % 2 != 0) out.push_back(0);
  return out;
}

}  // namespace corvane::test
