// Console jobs over the other channels: a backup through TCP, a serial line (the simulator's
// pseudo-terminal) and the routing service's tunnel (routesim on loopback), and the channel options
// a job refuses before anything is sent.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ConsoleJobArguments.h"
#include "JobRun.h"
#include "SimSupport.h"
#include "jobs/ExitCodes.h"
#include "plcsim/LineServers.h"
#include "plcsim/Simulator.h"
#include "routesim/RouteSimulator.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

// The routing simulator is set up with these user, password and controller names. The job must
// never show the password in its output or log file.
constexpr const char* kRouteUser = "tech";
constexpr const char* kRoutePassword = "route-pw-7";
constexpr const char* kRoutePlc = "PUMPS-1";

// Counts only entries whose extension is exactly ".ZIP", in capitals. With the error_code
// overload, a missing Backup folder gives the end iterator, so the count is 0 and nothing is
// thrown.
int Archives(const JobFolder& folder) {
  int archives = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder.Data() + "Backup", ec))
    archives += e.path().extension() == ".ZIP";
  return archives;
}

// The channels a backup goes through; `served` counts the file-service requests the line itself
// carried, so that a job that quietly went over UDP fails.
TEST(ChannelJob, BackupOverTcpSerialLineAndTunnel) {
  // Each kind gets its own folder, simulator and servers, so no archive or request count carries
  // over from one kind to the next.
  const std::vector<std::string> kinds = {"TCP", "SERIAL", "ROUTE"};
  for (const std::string& kind : kinds) {
    SCOPED_TRACE(kind);
    JobFolder folder;
    fs::create_directories(folder.path() + "/card");
    // One one-byte card file; the expected "DOWNLOADING FILE: //A.TXT" line names it.
    std::ofstream(folder.path() + "/card/A.TXT") << "a";
    // Small register and databox areas: a serial line waits about 100 ms for each reply.
    auto sim = StartExampleSimulator("series-k.json", [&](plcsim::ControllerConfig& c) {
      c.cardFolder = folder.path() + "/card";
      c.registerBytes = 4096;
      c.databoxBytes = 0;
    });
    // A failed ASSERT returns from the whole test function, so the kinds after it are skipped as
    // well.
    ASSERT_TRUE(sim);
    // The counter is shared so the lambda keeps it alive however long a server holds its copy. It
    // is atomic so the count stays exact if a server calls back from another thread.
    auto served = std::make_shared<std::atomic<int>>(0);
    // Adds one for each request record whose service is 40. The TCP and serial servers use this
    // lambda; ROUTE never does.
    auto count = [served](const plcsim::RequestRecord& r) { *served += r.service == 40; };
    std::string error;
    std::unique_ptr<plcsim::TcpServer> tcp;
    std::unique_ptr<plcsim::SerialServer> line;
    std::unique_ptr<routesim::RouteSimulator> route;
    // Every kind starts with these five arguments. Each branch adds its own addressing options,
    // and /BACKUP is added last.
    std::vector<std::string> arguments{"/CONSOLE", "/TIMEOUT", "300", "/CHANNEL", kind};
    std::vector<std::string> environment;
    // What the backup header must show in parentheses: the address for TCP, the device path for
    // SERIAL and the controller name for ROUTE.
    std::string place;
    if (kind == "TCP") {
      // On the port number the address search finds the controller at over UDP.
      tcp = std::make_unique<plcsim::TcpServer>(sim->controller(0), count);
      ASSERT_TRUE(tcp->Start("127.0.0.1", sim->Port(0), error)) << error;
      arguments.insert(arguments.end(), {"/IP", "127.0.0.1", "/PORT", std::to_string(sim->Port(0))});
      place = "127.0.0.1";
    } else if (kind == "SERIAL") {
      line = std::make_unique<plcsim::SerialServer>(sim->controller(0), count);
      ASSERT_TRUE(line->Start(error)) << error;
      // The device path is read only after Start, and it is used both as the /COM value and as the
      // expected place.
      place = line->DevicePath();
      arguments.insert(arguments.end(), {"/COM", place, "/BAUD", "115200", "/STATION", "0"});
    } else {
      routesim::RouteSimConfig config;
      config.users[kRouteUser] = kRoutePassword;
      // The tunnel maps the controller name to the simulator's own UDP port; no line server is
      // built for this kind.
      config.controllers[kRoutePlc] = {"127.0.0.1", sim->Port(0)};
      config.forwardTimeoutMs = 1000;
      route = std::make_unique<routesim::RouteSimulator>(config);
      ASSERT_TRUE(route->Start(error)) << error;
      arguments.insert(arguments.end(), {"/ROUTE", "127.0.0.1:" + std::to_string(route->Port()), "/ROUTEUSER",
                                         kRouteUser, "/ROUTEPLC", kRoutePlc});
      // The password reaches the job only through the environment; none of the arguments carries
      // it.
      environment.push_back(std::string("CORVANE_ROUTE_PASSWORD=") + kRoutePassword);
      place = kRoutePlc;
    }
    arguments.push_back("/BACKUP");
    const JobRun run = Corvane(folder, arguments, environment);
    EXPECT_EQ(run.status, kExitSuccess) << run.out << run.err;
    // The header line must name the controller as the example configuration describes it, followed
    // by the place chosen above.
    EXPECT_NE(run.out.find(">> CREATING BACKUP - CPU-K64 FW6.4 (" + place + ")\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(">> DOWNLOADING FILE: //A.TXT... Ok\n"), std::string::npos) << run.out;
    EXPECT_EQ(Archives(folder), 1);
    if (kind == "ROUTE") {
      // With no counting server on the tunnel path, the simulator's own record of requests with
      // service 40 shows the card was read.
      EXPECT_GT(CountRequests(*sim, 40), 0);
      EXPECT_EQ(run.out.find(kRoutePassword), std::string::npos);
      // The route password must appear neither on the console nor in LOGFILE.TXT.
      EXPECT_EQ(ReadAll(folder.path() + "/LOGFILE.TXT").find(kRoutePassword), std::string::npos);
    } else {
      EXPECT_GT(served->load(), 0) << "the card went another way";
    }
  }
}

// A fleet job file whose controllers go different ways: one over TCP, one over UDP, side by side.
TEST(ChannelJob, FleetWithATcpController) {
  JobFolder folder;
  plcsim::SimulatorConfig config;
  std::string error;
  ASSERT_TRUE(plcsim::ReadConfigFile(ExamplePath("series-k.json"), config, error)) << error;
  // Copies controller 0 so the simulator runs two identical controllers. The loop then gives each
  // its own name and card folder, with one file holding its index.
  config.controllers.push_back(config.controllers.at(0));
  for (std::size_t i = 0; i < 2; ++i) {
    config.controllers[i].name = "PLC" + std::to_string(i + 1);
    config.controllers[i].cardFolder = folder.path() + "/card" + std::to_string(i + 1);
    // cardFolder is optional, and the assignment just above ensures it has a value before it is
    // dereferenced.
    fs::create_directories(*config.controllers[i].cardFolder);
    std::ofstream(*config.controllers[i].cardFolder + "/A.TXT") << i;
  }
  auto sim = StartSimulator(config);
  ASSERT_TRUE(sim);
  auto served = std::make_shared<std::atomic<int>>(0);
  // Only controller 0 gets a TCP server, on the same port number as its UDP one. Controller 1 is
  // reached over UDP alone.
  plcsim::TcpServer tcp(sim->controller(0),
                        [served](const plcsim::RequestRecord& r) { *served += r.service == 40; });
  ASSERT_TRUE(tcp.Start("127.0.0.1", sim->Port(0), error)) << error;
  const std::string job = folder.path() + "/job.json";
  // The first controller in the job file names channel TCP; the second names no channel at all.
  std::ofstream(job) << R"({"action": "backup", "timeoutMs": 300, "controllers": [
      {"name": "over-tcp", "address": "127.0.0.1", "port": )"
                     << sim->Port(0) << R"(, "channel": "TCP"},
      {"name": "over-udp", "address": "127.0.0.1", "port": )"
                     << sim->Port(1) << "}]}";
  const JobRun run = Corvane(folder, {"/FLEET", job});
  EXPECT_EQ(run.status, kExitSuccess) << run.out << run.err;
  // Only the TCP controller's traffic is counted; the success status covers both controllers.
  EXPECT_GT(served->load(), 0) << "the TCP controller's card went another way";
}

// Wrong or missing channel options stop the job before anything is sent: nothing listens on the
// address, and a job that went ahead would end "not found" (3), not 64.
TEST(ChannelJob, WrongChannelOptionsAreUsageMistakes) {
  // Each case has extra arguments, one environment entry ("" means none) and a text that must
  // appear on stderr.
  const struct {
    std::vector<std::string> arguments;
    const char* environment;
    const char* message;
  } cases[] = {
      {{"/CHANNEL", "PIGEON"}, "", "/CHANNEL takes UDP, TCP, SERIAL, USB or ROUTE, not \"PIGEON\""},
      {{"/CHANNEL"}, "", "/CHANNEL needs UDP, TCP, SERIAL, USB or ROUTE"},
      {{"/CHANNEL", "SERIAL", "/COM", "COM9"}, "", "/COM takes COM1 to COM6 or the path of a serial device"},
      {{"/CHANNEL", "SERIAL", "/BAUD", "19300"}, "", "/BAUD takes 1200, 2400"},
      {{"/CHANNEL", "SERIAL", "/STATION", "125"}, "", "/STATION takes a station from 0 to 120 or 128 to 250"},
      {{"/CHANNEL", "SERIAL", "/COM"}, "", "/COM needs COM1 to COM6"},
      {{"/CHANNEL", "USB", "/STATION", "x"}, "", "/STATION takes a station from 0 to 255"},
      {{"/CHANNEL", "SERIAL", "/IP", "127.0.0.1"}, "", "/IP names a controller on UDP or TCP"},
      {{"/BAUD", "9600", "/IP", "127.0.0.1"}, "", "/BAUD belongs to /CHANNEL SERIAL"},
      {{"/CHANNEL", "TCP", "/ROUTEUSER", "u", "/IP", "127.0.0.1"},
       "",
       "/ROUTEUSER belongs to /CHANNEL ROUTE"},
      {{"/CHANNEL", "ROUTE", "/ROUTEUSER", "u", "/ROUTEPLC", "P"},
       "CORVANE_ROUTE_PASSWORD=pw-in-env",
       "/CHANNEL ROUTE needs /ROUTE HOST:PORT"},
      {{"/CHANNEL", "ROUTE", "/ROUTE", "127.0.0.1:9", "/ROUTEPLC", "P"},
       "CORVANE_ROUTE_PASSWORD=pw-in-env",
       "/CHANNEL ROUTE needs /ROUTEUSER"},
      {{"/CHANNEL", "ROUTE", "/ROUTE", "127.0.0.1:9", "/ROUTEUSER", "u", "/ROUTEPLC", "P"},
       "",
       "/CHANNEL ROUTE takes the routing service's password from CORVANE_ROUTE_PASSWORD"},
  };
  for (const auto& c : cases) {
    std::string shown;
    // Joins the case's arguments with spaces as the trace label, so a failure names its case.
    for (const auto& a : c.arguments) shown += a + " ";
    SCOPED_TRACE(shown);
    JobFolder folder;
    // Every case shares this prefix and ends with /BACKUP, so only the channel options differ
    // between cases.
    std::vector<std::string> arguments{"/CONSOLE", "/TIMEOUT", "100"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    arguments.push_back("/BACKUP");
    std::vector<std::string> environment;
    // An empty entry adds no variable, so the case about the missing password runs with none set.
    if (*c.environment != '\0') environment.push_back(c.environment);
    const JobRun run = Corvane(folder, arguments, environment);
    EXPECT_EQ(run.status, kExitUsage) << run.out << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // The environment password must not be echoed in the error message.
    EXPECT_EQ(run.err.find("pw-in-env"), std::string::npos) << run.err;
    // Nothing may reach stdout, which shows the job stopped before it printed any progress.
    EXPECT_EQ(run.out, "");
  }
}

// Without the converter's library the USB job fails at once and says why; it never waits on a line.
TEST(ChannelJob, UsbWithoutItsLibraryFailsAndSaysSo) {
  JobFolder folder;
  const JobRun run = Corvane(folder, {"/CONSOLE", "/TIMEOUT", "100", "/CHANNEL", "USB", "/BACKUP"},
                             {"LD_LIBRARY_PATH=/nonexistent"});
  // The exit status is device not found, not a usage error: the options are valid, and only the
  // device side fails.
  EXPECT_EQ(run.status, kExitDeviceNotFound) << run.out << run.err;
  EXPECT_NE(run.out.find("NO CONTROLLER ANSWERED ON USB (USB converter)"), std::string::npos) << run.out;
  // The output must also carry the code 3012 in parentheses.
  EXPECT_NE(run.out.find("(3012)"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace corvane::test
