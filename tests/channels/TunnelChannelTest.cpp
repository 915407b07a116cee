// Kind R: the connection object through routesim to an in-process plcsim.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "../route/RouteTestSupport.h"
#include "protocol/ErrorCodes.h"
#include "protocol/SynZebLinkL3.h"

namespace corvane::test {
namespace {

// Tunnel parameters for the route lab's service on loopback, with the lab's user, password and
// controller name. scrambled is passed through, so the same services can run both ways.
TunnelParams Tunnel(uint16_t port, uint8_t scrambled = 0) {
  TunnelParams p;
  p.host = "127.0.0.1";
  p.port = port;
  p.timeoutMs = 2000;
  p.userName = kRouteUser;
  p.password = kRoutePassword;
  p.plcName = kRoutePlc;
  p.applicationId = "CORVANE";
  p.serviceId = "ZEBLINK";
  p.scrambled = scrambled;
  return p;
}

TEST(TunnelChannel, ServicesRunThroughTheTunnel) {
  RouteLab lab;
  ASSERT_TRUE(lab.route);
  // Each pass opens and closes its own session, so two logouts are expected after the loop.
  for (uint8_t scrambled : {0, 1}) {
    TSynZebLinkL3 com;
    ASSERT_EQ(com.OpenChannel("R", Tunnel(lab.Port(), scrambled)), 0) << com.LastErrorText;
    EXPECT_EQ(com.Connected, 1);
    EXPECT_EQ(com.ChannelKind, 'R');
    EXPECT_EQ(com.OwnAddress, 125);
    ASSERT_TRUE(com.Identify(255));
    EXPECT_EQ(com.SeriesLetter(), 'K');

    const auto& controller = lab.plc->controller(0);
    std::vector<uint8_t> expected;
    // 500 bytes starting 42 past the program base, compared byte for byte with what the controller
    // holds.
    ASSERT_TRUE(controller.PeekMemory(controller.config().memory.programBase + 42, 500, expected));
    std::vector<uint8_t> read(500);
    ASSERT_TRUE(com.ReadMemoryBlock(controller.config().memory.programBase + 42, 500, read.data()));
    EXPECT_EQ(read, expected);

    std::string listing;
    ASSERT_TRUE(com.ListPlcDirectory("//", listing)) << com.LastErrorText;
    EXPECT_NE(listing.find("//RECIPES/SUMMER.RCP\n"), std::string::npos) << listing;
    // Closing returns the kind to 'O' and ends the session with the logout that is counted below.
    com.CloseChannel();
    EXPECT_EQ(com.ChannelKind, 'O');
  }
  // Every session ended with a valid logout. The service records it on its own thread after it
  // answered, so give it a moment to catch up.
  int logouts = 0;
  // Polls up to 500 times, 10 ms apart (about five seconds), and recounts the events on each pass;
  // it stops as soon as two valid logouts are seen.
  for (int wait = 0; wait < 500 && logouts < 2; ++wait) {
    if (wait > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    logouts = 0;
    for (const std::string& e : lab.Events()) logouts += e == "CLOSE.TXT token valid";
  }
  EXPECT_EQ(logouts, 2);
}

TEST(TunnelChannel, RefusedOpenKeepsTheJoinedTextsWithoutPasswords) {
  RouteLab lab;
  ASSERT_TRUE(lab.route);
  // This select token makes the service refuse the controller selection during the open.
  lab.route->UpdateSwitches([](routesim::RouteSimSwitches& s) { s.selectToken = "PLC_IS_NOT_ONLINE"; });
  TSynZebLinkL3 com;
  EXPECT_EQ(com.OpenChannel("R", Tunnel(lab.Port())), 1);
  EXPECT_EQ(com.Connected, 0);
  // A refused open leaves no route client behind.
  EXPECT_FALSE(com.RouteClient());
  const std::string& text = com.LastErrorText;
  // The outer text must open the message at position 0, and the inner one must follow after a
  // blank line; the password must appear nowhere in the text.
  const std::size_t outer =
      text.find("An error has occured while selecting a PLC\nThrown from file keloroute");
  const std::size_t inner = text.find("\n\nPLC is not online\nThrown from file keloroute");
  EXPECT_EQ(outer, 0u) << text;
  EXPECT_NE(inner, std::string::npos) << text;
  EXPECT_EQ(text.find(kRoutePassword), std::string::npos);
}

TEST(TunnelChannel, StaleSequenceGives3035) {
  RouteLab lab;
  ASSERT_TRUE(lab.route);
  TSynZebLinkL3 com;
  ASSERT_EQ(com.OpenChannel("R", Tunnel(lab.Port())), 0);
  // Replies then carry a stale sequence number; the tunnel rejects them and the receive fails.
  lab.route->UpdateSwitches([](routesim::RouteSimSwitches& s) { s.staleSequence = true; });
  EXPECT_FALSE(com.Ping());
  EXPECT_EQ(com.LastError, err::TunnelReceiveFailed);
}

TEST(TunnelChannel, SilentServiceGives3035WithTheTexts) {
  RouteLab lab;
  ASSERT_TRUE(lab.route);
  TSynZebLinkL3 com;
  TunnelParams p = Tunnel(lab.Port());
  p.timeoutMs = 300;
  ASSERT_EQ(com.OpenChannel("R", p), 0);
  lab.route->UpdateSwitches([](routesim::RouteSimSwitches& s) { s.silent = true; });
  // Cleared after the open, so only the ping's data requests are counted below.
  lab.route->ClearEvents();
  EXPECT_FALSE(com.Ping());
  EXPECT_EQ(com.LastError, err::TunnelReceiveFailed);
  EXPECT_NE(com.LastErrorText.find("An error has occured while transmitting data"), std::string::npos);
  EXPECT_NE(com.LastErrorText.find("\nSocket timeout"), std::string::npos) << com.LastErrorText;
  // The tunnel tries once: no repetition of the request.
  int sent = 0;
  // Counts the events that start with "DATA.BIN", one for each request sent.
  for (const std::string& e : lab.Events()) sent += e.rfind("DATA.BIN", 0) == 0;
  EXPECT_EQ(sent, 1);
}

TEST(TunnelChannel, ClosedServiceGivesSendOrReceiveFailure) {
  RouteLab lab;
  ASSERT_TRUE(lab.route);
  TSynZebLinkL3 com;
  ASSERT_EQ(com.OpenChannel("R", Tunnel(lab.Port())), 0);
  // Stopping the service after a successful open makes the next exchange fail at either the send
  // or the reply.
  lab.route->Stop();
  EXPECT_FALSE(com.Ping());
  // Depending on when the closed connection is noticed, the send or the reply fails; a reply that
  // never comes is "No data received", which leaves LastError alone.
  EXPECT_NE(com.LastErrorText.find("An error has occured while transmitting data"), std::string::npos);
}

// Plain connect parameters carry no tunnel fields, so the open fails and the kind stays 'O'.
TEST(TunnelChannel, ConnectParamsAreNotEnoughForATunnel) {
  TSynZebLinkL3 com;
  EXPECT_EQ(com.OpenChannel("R", LoopbackParams(1)), 1);
  EXPECT_EQ(com.ChannelKind, 'O');
}

}  // namespace
}  // namespace corvane::test
