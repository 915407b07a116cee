// corvane-probe over each carrier: the same verb, the same report, whichever way the controller is
// reached.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "SimSupport.h"
#include "plcsim/LineServers.h"
#include "routesim/RouteSimulator.h"

namespace corvane {
namespace {

struct RunResult {
  int status = -1;
  std::string out;
};

RunResult RunProbe(const std::string& arguments) {
  const std::string command = std::string(PROBE_EXECUTABLE) + " --timeout 1000 " + arguments + " 2>&1";
  RunResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
  const int raw = pclose(pipe);
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return result;
}

TEST(ProbeChannelTest, IdentAndListingOverEveryCarrier) {
  auto sim = test::StartExampleSimulator("series-k.json");
  ASSERT_TRUE(sim);
  std::string error;
  plcsim::TcpServer tcp(sim->controller(0));
  ASSERT_TRUE(tcp.Start("127.0.0.1", 0, error)) << error;
  plcsim::SerialServer line(sim->controller(0));
  ASSERT_TRUE(line.Start(error)) << error;
  routesim::RouteSimConfig config;
  config.users["tech"] = "route-pw-42";
  config.controllers["PUMPS"] = {"127.0.0.1", sim->Port(0)};
  routesim::RouteSimulator route(config);
  ASSERT_TRUE(route.Start(error)) << error;
  ::setenv("CORVANE_TEST_ROUTE_PW", "route-pw-42", 1);

  const std::string routeServer = "127.0.0.1:" + std::to_string(route.Port());
  const std::string carriers[] = {
      "127.0.0.1 --port " + std::to_string(sim->Port(0)),
      "--channel tcp 127.0.0.1 --port " + std::to_string(tcp.Port()),
      "--channel serial " + line.DevicePath() + " --baud 57600",
      "--channel route " + routeServer +
          " PUMPS --route-user tech --route-password-env CORVANE_TEST_ROUTE_PW",
  };
  for (const std::string& carrier : carriers) {
    const RunResult ident = RunProbe(carrier + " ident");
    EXPECT_EQ(ident.status, 0) << carrier << "\n" << ident.out;
    EXPECT_NE(ident.out.find("cpu_type: CPU-K64\n"), std::string::npos) << carrier << "\n" << ident.out;
    const RunResult list = RunProbe(carrier + " list //RECIPES/");
    EXPECT_EQ(list.status, 0) << carrier << "\n" << list.out;
    EXPECT_NE(list.out.find("//RECIPES/SUMMER.RCP"), std::string::npos) << carrier << "\n" << list.out;
  }

  // A refused selection reports the routing service's texts, and never the password.
  const RunResult refused =
      RunProbe("--channel route " + routeServer +
               " ELSEWHERE --route-user tech --route-password-env CORVANE_TEST_ROUTE_PW");
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.out.find("PLC is not online"), std::string::npos) << refused.out;
  EXPECT_EQ(refused.out.find("route-pw-42"), std::string::npos);
}

TEST(ProbeChannelTest, SerialLineWithoutDeviceFails) {
  const RunResult result = RunProbe("--channel serial /nonexistent/tty ident");
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.out.find("/nonexistent/tty"), std::string::npos) << result.out;
}

}  // namespace
}  // namespace corvane
