#include "UdpResponder.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace corvane::test {

UdpResponder::~UdpResponder() {
  if (socket_ >= 0) close(socket_);
}

bool UdpResponder::Bind(std::uint32_t address, std::uint16_t port) {
  socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (socket_ < 0) return false;
  const int on = 1;
  setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = address;
  local.sin_port = htons(port);
  if (bind(socket_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return false;
  socklen_t size = sizeof local;
  if (getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &size) != 0) return false;
  port_ = ntohs(local.sin_port);
  return true;
}

int UdpResponder::ServeOne(int pollMs) {
  pollfd waiting{socket_, POLLIN, 0};
  const int ready = poll(&waiting, 1, pollMs);
  if (ready < 0) return errno == EINTR ? -1 : -2;
  if (ready == 0) return -1;

  std::array<std::uint8_t, 1500> request{};
  sockaddr_in sender{};
  socklen_t senderSize = sizeof sender;
  const ssize_t received =
      recvfrom(socket_, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&sender), &senderSize);
  if (received < 0) return -2;
  // A discovery request is a 12-byte datagram carrying a short frame.
  if (received != 12 || request[6] != 0x10) return -1;

  std::vector<std::vector<std::uint8_t>> answers;
  if (request[9] == 0x69 && script_.answerLinkStatus) {
    answers.push_back({request[0], request[1], 0x02, 0x00, 0x00, 0x06, 0x10, 0x7D, 0x00, 0x08, 0x85, 0x16});
  } else if (request[9] == 0x6E) {
    answers = script_.identAnswers;
  } else if (request[9] != 0x69) {
    return -1;
  }
  int sent = 0;
  for (std::vector<std::uint8_t>& answer : answers) {
    // The answer carries the request's sequence number, as a controller's would.
    if (answer.size() >= 2) {
      answer[0] = request[0];
      answer[1] = request[1];
    }
    if (sendto(socket_, answer.data(), answer.size(), 0, reinterpret_cast<const sockaddr*>(&sender),
               senderSize) < 0) {
      return -2;
    }
    ++sent;
  }
  return sent;
}

}  // namespace corvane::test
