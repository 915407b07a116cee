// corvane-probe over each carrier: the same verb, the same report, whichever way the controller is
// reached.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ShellRun.h"
#include "SimSupport.h"
#include "plcsim/LineServers.h"
#include "routesim/RouteSimulator.h"

namespace corvane {
namespace {

// Every probe run here gets a timeout of 1000, with the carrier and verb appended after it.
ShellRun RunProbe(const std::string& arguments) {
  return RunProbeCommand("--timeout 1000 " + arguments);
}

// The same simulated controller is reached directly, through a TCP server, through a serial line
// and through a routing service. Every carrier must give the same identification and listing.
TEST(ProbeChannelTest, IdentAndListingOverEveryCarrier) {
  auto sim = test::StartExampleSimulator("series-k.json");
  ASSERT_TRUE(sim);
  std::string error;
  // Port 0 lets the system choose a free port, which is then read back through Port().
  plcsim::TcpServer tcp(sim->controller(0));
  ASSERT_TRUE(tcp.Start("127.0.0.1", 0, error)) << error;
  plcsim::SerialServer line(sim->controller(0));
  ASSERT_TRUE(line.Start(error)) << error;
  // The routing service knows one user with a password and one controller name, PUMPS, mapped to
  // the simulator's loopback address and port.
  routesim::RouteSimConfig config;
  config.users["tech"] = "route-pw-42";
  config.controllers["PUMPS"] = {"127.0.0.1", sim->Port(0)};
  routesim::RouteSimulator route(config);
  ASSERT_TRUE(route.Start(error)) << error;
  ::setenv("CORVANE_TEST_ROUTE_PW", "route-pw-42", 1);

  const std::string routeServer = "127.0.0.1:" + std::to_string(route.Port());
  // The first carrier has no --channel option; it is the direct connection to the simulator's own
  // port.
  const std::string carriers[] = {
      "127.0.0.1 --port " + std::to_string(sim->Port(0)),
      "--channel tcp 127.0.0.1 --port " + std::to_string(tcp.Port()),
      "--channel serial " + line.DevicePath() + " --baud 57600",
      "--channel route " + routeServer +
          " PUMPS --route-user tech --route-password-env CORVANE_TEST_ROUTE_PW",
  };
  // Both the status and the output are printed on failure, so a broken carrier shows what it said.
  for (const std::string& carrier : carriers) {
    const ShellRun ident = RunProbe(carrier + " ident");
    EXPECT_EQ(ident.status, 0) << carrier << "\n" << ident.out;
    EXPECT_NE(ident.out.find("cpu_type: CPU-K64\n"), std::string::npos) << carrier << "\n" << ident.out;
    const ShellRun list = RunProbe(carrier + " list //RECIPES/");
    EXPECT_EQ(list.status, 0) << carrier << "\n" << list.out;
    EXPECT_NE(list.out.find("//RECIPES/SUMMER.RCP"), std::string::npos) << carrier << "\n" << list.out;
  }

  // A refused selection reports the routing service's texts, and never the password.
  const ShellRun refused =
      RunProbe("--channel route " + routeServer +
               " ELSEWHERE --route-user tech --route-password-env CORVANE_TEST_ROUTE_PW");
  // ELSEWHERE is not in config.controllers, so the routing service refuses the selection, and the
  // probe must exit with 69.
  EXPECT_EQ(refused.status, 69);
  EXPECT_NE(refused.out.find("PLC is not online"), std::string::npos) << refused.out;
  EXPECT_EQ(refused.out.find("route-pw-42"), std::string::npos);
}

TEST(ProbeChannelTest, SerialLineWithoutDeviceFails) {
  // The serial channel with a device path that cannot exist must fail with 69 and name the path it
  // tried.
  const ShellRun result = RunProbe("--channel serial /nonexistent/tty ident");
  EXPECT_EQ(result.status, 69);
  EXPECT_NE(result.out.find("/nonexistent/tty"), std::string::npos) << result.out;
}

}  // namespace
}  // namespace corvane
