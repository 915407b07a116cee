// The scan on real interfaces, inside network namespaces this test creates: a PC with two interfaces on
// two subnets and three controllers, one reachable on both. The scan runs only inside the PC's
// namespace, so nothing it broadcasts leaves the namespaces.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "NetnsLab.h"
#include "discovery/DeviceDiscovery.h"
#include "discovery/LocalInterfaces.h"

namespace corvane {
namespace {

using test::NetnsLab;

constexpr int kPort = 61682;

// Reads one line from `fd`, giving up after `timeoutMs`.
bool ReadLine(int fd, std::string& line, int timeoutMs) {
  line.clear();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd readable{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0) return false;
    char c;
    if (read(fd, &c, 1) != 1) return false;
    if (c == '\n') return true;
    line.push_back(c);
  }
}

ino_t NetworkNamespaceId() {
  struct stat info {};
  return stat("/proc/self/ns/net", &info) == 0 ? info.st_ino : 0;
}

// Inside the forked child, in the PC's namespace: check that it really is the lab's PC, scan, and write
// one line per tile plus the result to `out`. Exit codes above 0 say why it did not scan.
[[noreturn]] void ScanAsThePc(const NetnsLab& lab, ino_t outsideNamespace, int reports, int out) {
  if (!lab.Enter("pc")) _exit(2);
  if (NetworkNamespaceId() == outsideNamespace) _exit(3);
  const std::vector<std::uint32_t> interfaces = ScanInterfaceAddresses();
  if (interfaces.size() != 2 || DottedAddress(interfaces[0]) != "10.231.1.1" ||
      DottedAddress(interfaces[1]) != "10.231.2.1") {
    _exit(4);
  }

  // Each wait ends once both controllers on the interface have sent their answers (each reports one
  // byte after sending), plus a grace for the datagrams to cross the bridge.
  const WaitFunction wait = [reports](int) {
    for (int got = 0; got < 2;) {
      pollfd readable{reports, POLLIN, 0};
      if (poll(&readable, 1, 20000) <= 0) break;
      char byte;
      if (read(reports, &byte, 1) == 1) ++got;
    }
    SleepWait(200);
  };
  std::string lines;
  const int result = ScanForDevices(kPort, 500, wait, [&](const TDiscoveredPLC& plc) {
    lines += DottedAddress(plc.ipAddress) + " " + plc.cpuType + " " + plc.identText3 + " " +
             plc.firmwareVersion + "\n";
  });
  lines += "result " + std::to_string(result) + "\n";
  const bool written = write(out, lines.data(), lines.size()) == static_cast<ssize_t>(lines.size());
  _exit(written ? 0 : 5);
}

TEST(NetnsScanTest, FindsEveryControllerOnEveryInterfaceInDisplayOrder) {
  if (geteuid() != 0) GTEST_SKIP() << "creating network namespaces needs root";
  if (test::RunCommand({"ip", "-V"}) != 0) GTEST_SKIP() << "the ip tool (iproute2) is not installed";

  NetnsLab lab;
  std::string why;
  if (!lab.AddNamespace("pc", &why)) GTEST_SKIP() << "network namespaces cannot be created here: " << why;
  for (const char* host : {"sw", "a", "b", "c"}) ASSERT_TRUE(lab.AddNamespace(host, &why)) << why;
  ASSERT_TRUE(lab.AddBridge("sw", "br1", &why)) << why;
  ASSERT_TRUE(lab.AddBridge("sw", "br2", &why)) << why;
  ASSERT_TRUE(lab.Cable("sw", "br1", "pc", "eth1", "10.231.1.1", &why)) << why;
  ASSERT_TRUE(lab.Cable("sw", "br2", "pc", "eth2", "10.231.2.1", &why)) << why;
  ASSERT_TRUE(lab.Cable("sw", "br1", "a", "eth0", "10.231.1.20", &why)) << why;
  ASSERT_TRUE(lab.Cable("sw", "br2", "b", "eth0", "10.231.2.10", &why)) << why;
  ASSERT_TRUE(lab.Cable("sw", "br1", "c", "eth1", "10.231.1.30", &why)) << why;
  ASSERT_TRUE(lab.Cable("sw", "br2", "c", "eth2", "10.231.2.30", &why)) << why;

  int reports[2];
  ASSERT_EQ(pipe2(reports, O_CLOEXEC), 0);
  struct Controller {
    const char* host;
    std::vector<std::string> answers;
  };
  const std::vector<Controller> controllers{
      // Broken answers before and after the good one must be skipped without ending the scan.
      {"a", {"six", "badstart", "badend", "overrun", "good:ORX-A:serial a:A3:1.1", "six"}},
      {"b", {"good:ORX-B:serial b:B3:2.2"}},
      {"c", {"good:ORX-C  :serial c:C3:3.3"}},
  };
  for (const Controller& controller : controllers) {
    std::vector<std::string> argv{
        DISCOVERY_RESPONDER_PATH,  "--bind", "0.0.0.0", "--port", std::to_string(kPort), "--report-fd",
        std::to_string(reports[1])};
    for (const std::string& answer : controller.answers) {
      argv.push_back("--answer");
      argv.push_back(answer);
    }
    NetnsLab::Process process;
    ASSERT_TRUE(lab.Start(controller.host, argv, reports[1], process));
    std::string line;
    ASSERT_TRUE(ReadLine(process.output, line, 20000))
        << "controller " << controller.host << " did not start";
    ASSERT_EQ(line, "ready " + std::to_string(kPort));
  }

  int results[2];
  ASSERT_EQ(pipe2(results, O_CLOEXEC), 0);
  const ino_t outside = NetworkNamespaceId();
  const pid_t pc = fork();
  ASSERT_GE(pc, 0);
  if (pc == 0) ScanAsThePc(lab, outside, reports[0], results[1]);
  close(results[1]);
  std::string output;
  char buffer[512];
  ssize_t got;
  while ((got = read(results[0], buffer, sizeof buffer)) > 0)
    output.append(buffer, static_cast<std::size_t>(got));
  close(results[0]);
  close(reports[0]);
  close(reports[1]);
  int status = 0;
  ASSERT_EQ(waitpid(pc, &status, 0), pc);
  ASSERT_TRUE(WIFEXITED(status)) << "the scanning child died";
  ASSERT_EQ(WEXITSTATUS(status), 0)
      << "the scanning child stopped before scanning (2: no namespace, 3: still "
         "outside, 4: unexpected interfaces, 5: no result)";

  // 10.231.2.10 before 10.231.1.20: the last octet decides first. The controller on both subnets
  // answers on each and is listed twice.
  EXPECT_EQ(output,
            "10.231.2.10 ORX-B B3 2.2\n"
            "10.231.1.20 ORX-A A3 1.1\n"
            "10.231.1.30 ORX-C C3 3.3\n"
            "10.231.2.30 ORX-C C3 3.3\n"
            "result 4\n");
}

}  // namespace
}  // namespace corvane
