// Broadcast discovery reaches a controller bound to 0.0.0.0 and is answered by unicast. Runs only inside
// a network namespace made for the test (veth pair 10.231.9.1 <-> 10.231.9.2); nothing leaves it.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>

#include <cstdio>

#include "SimTestSupport.h"

using namespace plcsim_test;

namespace {

// The child's exit code when unshare fails; the parent turns it into a skip instead of a failure.
constexpr int kSkip = 77;

// Each failing step returns its own exit code, so the parent's EXPECT_EQ shows which step broke.
int Fail(int code, const char* what) {
  std::fprintf(stderr, "namespace check failed: %s\n", what);
  return code;
}

// Runs only in the forked child. After unshare, only this process is in the new network namespace,
// and std::system's shell inherits it. The veth pair, the simulator's sockets and the broadcast
// therefore exist only there.
int RunInsideNamespace() {
  if (unshare(CLONE_NEWNET) != 0) return kSkip;
  if (std::system("ip link set lo up && ip link add pcside type veth peer name plcside && "
                  "ip addr add 10.231.9.1/24 dev pcside && ip addr add 10.231.9.2/24 dev plcside && "
                  "ip link set pcside up && ip link set plcside up") != 0) {
    return Fail(10, "veth setup");
  }
  auto config = ExampleConfig("discovery-any.json");
  std::string error;
  auto sim = plcsim::Simulator::FromConfig(config, error);
  // FromConfig and Start report through error, which is passed on as the failure text.
  if (!sim || !sim->Start(error)) return Fail(11, error.c_str());

  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  const int on = 1;
  // Without SO_BROADCAST the sendto to the broadcast address would be refused.
  setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, "10.231.9.1", &local.sin_addr);
  // The socket is bound to the pc-side veth address, and the answer must arrive on it.
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return Fail(12, "bind");
  sockaddr_in all{};
  all.sin_family = AF_INET;
  all.sin_port = htons(sim->Port(0));
  all.sin_addr.s_addr = htonl(INADDR_BROADCAST);
  // These are the same bytes BuildDatagram(2, BuildFrame(0, {})) produces: a 6-byte header with
  // sequence 2 and length 6, then the short identification frame with checksum 0x00+0x7D+0x6E =
  // 0xEB.
  const Bytes request = {0x02, 0x00, 0x02, 0x00, 0x00, 0x06, 0x10, 0x00, 0x7D, 0x6E, 0xEB, 0x16};
  if (sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&all), sizeof all) != 12) {
    return Fail(13, "broadcast send");
  }
  pollfd p{fd, POLLIN, 0};
  // Waits up to 10 s for the answer.
  if (poll(&p, 1, 10000) <= 0) return Fail(14, "no answer");
  Bytes answer(512);
  sockaddr_in from{};
  socklen_t fromLength = sizeof from;
  const ssize_t n =
      recvfrom(fd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
  // The answer must be a long frame. Byte 6 is its 0x68 start, byte 7 its length L, and the end
  // byte sits at 6+L+5, which is 11+L.
  if (n < 18 || answer[6] != 0x68 || answer[11 + answer[7]] != 0x16) return Fail(15, "malformed answer");
  if (ntohs(from.sin_port) != sim->Port(0)) return Fail(16, "answer from another port");
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
  // The sender must be a unicast address in the namespace's subnet, not the broadcast address.
  if (std::string(text).rfind("10.231.9.", 0) != 0) return Fail(17, text);
  close(fd);
  return 0;
}

}  // namespace

// Forking keeps the test runner in the host namespace; only the child unshares.
TEST(DiscoveryNamespace, BroadcastIsAnsweredByUnicast) {
  if (geteuid() != 0) GTEST_SKIP() << "creating a network namespace needs root";
  if (std::system("command -v ip >/dev/null 2>&1") != 0) GTEST_SKIP() << "the ip tool is not installed";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // _exit returns the code without running atexit handlers or static destructors in the child.
  if (pid == 0) _exit(RunInsideNamespace());
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  // The skip code from unshare means the kernel or container forbids namespaces, which is not a
  // failure of the simulator.
  if (WEXITSTATUS(status) == kSkip) GTEST_SKIP() << "network namespaces are not available here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
