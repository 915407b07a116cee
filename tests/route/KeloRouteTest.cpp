// The tunnel client against routesim, which forwards to an in-process plcsim.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "RouteTestSupport.h"
#include "protocol/Datagram.h"
#include "protocol/Frame.h"
#include "route/KeloRoute.h"

namespace corvane::test {
namespace {

using Kelo::TKeloRoute;
namespace code = Kelo::code;

// Builds a tunnel client for a loopback port with the test user and password. The default 2000 ms
// time-out is lowered where a test measures the wait itself.
std::unique_ptr<TKeloRoute> Client(uint16_t port, int timeoutMs = 2000) {
  auto client = std::make_unique<TKeloRoute>("127.0.0.1", port, timeoutMs);
  client->ApplicationId = "CORVANE";
  client->ServiceId = "ZEBLINK";
  client->SetUserName(kRouteUser);
  client->SetPassword(kRoutePassword);
  return client;
}

// The link probe (service 255) to controller 0 as the IP channel would send it, without padding.
std::vector<uint8_t> ProbePacket(uint16_t sequence) {
  std::vector<uint8_t> packet(kDatagramHeader + 6);
  // BuildFrame writes the frame just after the datagram header and returns its length. That length
  // and the sequence then go to FinishRequestDatagram to complete the header.
  const std::size_t frame = BuildFrame(255, nullptr, 0, 0, 125, packet.data() + kDatagramHeader);
  FinishRequestDatagram(packet.data(), sequence, frame);
  return packet;
}

// The memory read (service 2) of `count` bytes at `address`.
std::vector<uint8_t> ReadPacket(uint16_t sequence, uint32_t address, uint8_t count) {
  // Byte 0 is the count, followed by the address most significant byte first. For example, address
  // 0x00012345 with count 42 gives 42, 0x00, 0x01, 0x23, 0x45.
  const uint8_t data[5] = {count, static_cast<uint8_t>(address >> 24), static_cast<uint8_t>(address >> 16),
                           static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
  // Leaves 20 bytes of room for the frame; the resize below trims the packet to the length
  // BuildFrame actually returned.
  std::vector<uint8_t> packet(kDatagramHeader + 20);
  const std::size_t frame = BuildFrame(2, data, 5, 0, 125, packet.data() + kDatagramHeader);
  FinishRequestDatagram(packet.data(), sequence, frame);
  packet.resize(kDatagramHeader + frame);
  return packet;
}

TEST(KeloRoute, LogsInSelectsAndCarriesControllerPackets) {
  RouteLab lab;
  ASSERT_TRUE(lab.route);
  // Runs the whole login, selection and transfer once plain and once scrambled. The service logs
  // each mode, which the checks after the loop rely on.
  for (int scrambled : {0, 1}) {
    auto client = Client(lab.Port());
    client->Scrambled = scrambled;
    client->Relogin();
    EXPECT_EQ(client->State, Kelo::rsLoggedIn);
    // Login stores the service's challenge as an eight-character nonce.
    EXPECT_EQ(client->Nonce.size(), 8u);
    client->SelectPlc(kRoutePlc);
    EXPECT_EQ(client->State, Kelo::rsPlcSelected);

    const std::vector<uint8_t> probe = ProbePacket(7);
    uint8_t reply[1413];
    std::size_t capacity = sizeof reply;
    // Capacity goes in as the buffer size and comes back as the number of reply bytes written.
    client->Transfer(probe.data(), probe.size(), reply, capacity);
    ASSERT_GE(capacity, 7u);
    // The first reply byte echoes the request's sequence 7.
    EXPECT_EQ(reply[0], 7);
    EXPECT_EQ(reply[2], 2);
    // The frame starts 6 bytes into the reply. ParseReply returns its data length, 0 for the probe
    // and 42 for the read below.
    EXPECT_EQ(ParseReply(reply + 6, capacity - 6, 125, 0), 0);

    // A memory read of the program header brings the simulator's own bytes.
    const std::vector<uint8_t> read = ReadPacket(8, lab.plc->controller(0).config().memory.programBase, 42);
    // Reset before every Transfer, because the previous call shrank it to that reply's length.
    capacity = sizeof reply;
    client->Transfer(read.data(), read.size(), reply, capacity);
    ASSERT_EQ(ParseReply(reply + 6, capacity - 6, 125, 0), 42);
    reply[13 + 12] &= 0x0F;  // the run-time bits the controller sets in header byte 12
    // The 42 data bytes start 13 bytes into the reply, after the 6-byte reply header and the
    // frame's leading bytes.
    EXPECT_EQ(std::vector<uint8_t>(reply + 13, reply + 13 + 42), lab.plc->controller(0).ProgramHeader());
  }
  const auto events = lab.Events();
  EXPECT_NE(std::find(events.begin(), events.end(), "DATA.BIN plain"), events.end());
  EXPECT_NE(std::find(events.begin(), events.end(), "DATA.BIN scrambled"), events.end());
}

// The reply needs 12 bytes. With capacity 3, only 3 are copied and capacity stays 3; the zeroed
// buffer shows byte 3 untouched. With room for 16, capacity becomes 12.
TEST(KeloRoute, ReplyIsCutToTheCapacityOrSetsIt) {
  RouteLab lab;
  ASSERT_TRUE(lab.route);
  auto client = Client(lab.Port());
  client->SelectPlc(kRoutePlc);  // logs in on the way
  const std::vector<uint8_t> probe = ProbePacket(1);
  uint8_t reply[16] = {};
  std::size_t capacity = 3;
  client->Transfer(probe.data(), probe.size(), reply, capacity);
  EXPECT_EQ(capacity, 3u);
  EXPECT_EQ(reply[3], 0);  // nothing beyond the capacity was written
  capacity = sizeof reply;
  client->Transfer(probe.data(), probe.size(), reply, capacity);
  EXPECT_EQ(capacity, 12u);  // header and the 6-byte short frame
}

TEST(KeloRoute, RepliesInPiecesOrBehindLeftoverBytesAreRead) {
  RouteLab lab;
  ASSERT_TRUE(lab.route);
  // The service splits its reply into pieces and sends stray bytes ahead of it. The client must
  // still hand back exactly the 12-byte reply.
  lab.route->UpdateSwitches([](routesim::RouteSimSwitches& s) {
    s.replyInPieces = true;
    s.leadingBytes = true;
  });
  auto client = Client(lab.Port());
  client->SelectPlc(kRoutePlc);
  const std::vector<uint8_t> probe = ProbePacket(3);
  uint8_t reply[1413];
  std::size_t capacity = sizeof reply;
  client->Transfer(probe.data(), probe.size(), reply, capacity);
  EXPECT_EQ(capacity, 12u);
}

struct ErrorCase {
  const char* name;
  std::function<void(routesim::RouteSimSwitches&)> change;
  // Decides how deep the expected error chain is and which state the client must end in.
  bool failsAtLogin;  // else at the selection
  const char* message;
  uint32_t code;
};

TEST(KeloRoute, EveryRefusalGivesItsMessageAndCode) {
  const ErrorCase cases[] = {
      {"user token", [](auto& s) { s.loginToken = "USER_AUTHENTICATION_FAILED"; }, true,
       "User authentication has failed", code::Authentication},
      {"application token", [](auto& s) { s.loginToken = "APLIC_AUTHORIZE_FAILED"; }, true,
       "Aplication authorization has failed", code::ApplicationAuthorization},
      {"service token at login", [](auto& s) { s.loginToken = "www_service_failed"; }, true,
       "WWW service has failed", code::WwwService},
      {"proof in other letter case", [](auto& s) { s.proofCaseFlipped = true; }, true,
       "User authentication has failed", code::Authentication},
      {"short challenge", [](auto& s) { s.challenge = "1234567"; }, true,
       "The login challenge is shorter than 8 characters", code::Authentication},
      {"not online", [](auto& s) { s.selectToken = "PLC_IS_NOT_ONLINE"; }, false, "PLC is not online",
       code::PlcNotOnline},
      {"not online, lower case", [](auto& s) { s.selectToken = "plc_is_not_online"; }, false,
       "PLC is not online", code::PlcNotOnline},
      {"controller authorization", [](auto& s) { s.selectToken = "PLC_AUTHORIZE_FAILED"; }, false,
       "PLC authorization has failed", code::PlcAuthorization},
      {"many users", [](auto& s) { s.selectToken = "MANY_USERS_SIMULTANEOUSLY"; }, false,
       "Too many users are connected to the PLC simultaneously", code::ManyUsers},
      {"service token at selection", [](auto& s) { s.selectToken = "WWW_SERVICE_FAILED"; }, false,
       "WWW service has failed", code::WwwService},
      {"wrong echo", [](auto& s) { s.wrongEcho = true; }, false, "PLC authorization has failed",
       code::PlcAuthorization},
  };
  RouteLab lab;
  ASSERT_TRUE(lab.route);
  for (const ErrorCase& c : cases) {
    // Resets every switch to its default before applying this case's change, so no earlier case
    // carries over.
    lab.route->UpdateSwitches([&](routesim::RouteSimSwitches& s) {
      s = routesim::RouteSimSwitches{};
      c.change(s);
    });
    auto client = Client(lab.Port());
    try {
      // SelectPlc logs in first, so refusals at login also surface through the selection.
      client->SelectPlc(kRoutePlc);
      ADD_FAILURE() << c.name << ": no error";
      // Skips the state check below, which only has meaning after an error.
      continue;
    } catch (const KeloError& e) {
      // The chain runs outermost first: the front is the selection wrapper and the back is the
      // root refusal.
      const auto chain = Chain(e);
      ASSERT_GE(chain.size(), 2u) << c.name;
      EXPECT_EQ(chain.front().code, code::SelectingPlc) << c.name;
      EXPECT_EQ(chain.back().message, c.message) << c.name;
      EXPECT_EQ(chain.back().code, c.code) << c.name;
      if (c.failsAtLogin) {
        ASSERT_GE(chain.size(), 4u) << c.name;
        EXPECT_EQ(chain[1].code, code::LoggingIn) << c.name;
        // Login failures nest as SelectingPlc, LoggingIn, then ConnectRequest for the short
        // challenge and PasswordRequest for every other login case.
        EXPECT_EQ(chain[2].code, c.code == code::Authentication && std::string(c.name) == "short challenge"
                                     ? code::ConnectRequest
                                     : code::PasswordRequest)
            << c.name;
      }
      // The password must not leak into any message of the chain.
      EXPECT_EQ(e.ChainText().find(kRoutePassword), std::string::npos) << c.name;
      EXPECT_NE(std::string(e.what()).find("Thrown from file keloroute, line "), std::string::npos);
    }
    // A refusal at login leaves the client connected; a refusal at selection leaves it logged in.
    EXPECT_EQ(client->State, c.failsAtLogin ? Kelo::rsConnected : Kelo::rsLoggedIn) << c.name;
  }
}

TEST(KeloRoute, WrongPasswordIsRefusedByTheService) {
  RouteLab lab;
  ASSERT_TRUE(lab.route);
  auto client = Client(lab.Port());
  client->SetPassword("not-the-password");
  try {
    client->Relogin();
    FAIL() << "no error";
  } catch (const KeloError& e) {
    EXPECT_EQ(Chain(e).back().message, "User authentication has failed");
    EXPECT_EQ(e.ChainText().find("not-the-password"), std::string::npos);
  }
}

// The service never answers. The 500 ms client time-out must produce a four-level chain that ends
// in the socket time-out.
TEST(KeloRoute, SilentServerGivesSocketTimeout) {
  RouteLab lab;
  ASSERT_TRUE(lab.route);
  lab.route->UpdateSwitches([](routesim::RouteSimSwitches& s) { s.silent = true; });
  auto client = Client(lab.Port(), 500);
  const auto start = std::chrono::steady_clock::now();
  try {
    client->Relogin();
    FAIL() << "no error";
  } catch (const KeloError& e) {
    const auto chain = Chain(e);
    ASSERT_EQ(chain.size(), 4u);
    EXPECT_EQ(chain[0].code, code::LoggingIn);
    EXPECT_EQ(chain[1].code, code::ConnectRequest);
    EXPECT_EQ(chain[2].message, "An error has occured while receiving data");
    EXPECT_EQ(chain[2].code, code::Receiving);
    EXPECT_EQ(chain[3].message, "Socket timeout");
    EXPECT_EQ(chain[3].code, code::Socket);
  }
  // The wait lasted the time-out, not less.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

TEST(KeloRoute, StaleSequenceIsDeliveredForTheTransportToRefuse) {
  RouteLab lab;
  ASSERT_TRUE(lab.route);
  // The service answers with a sequence one lower than sent: 39 for 40. The client hands it over
  // unchanged and leaves the rejection to the caller.
  lab.route->UpdateSwitches([](routesim::RouteSimSwitches& s) { s.staleSequence = true; });
  auto client = Client(lab.Port());
  client->SelectPlc(kRoutePlc);
  const std::vector<uint8_t> probe = ProbePacket(40);
  uint8_t reply[1413];
  std::size_t capacity = sizeof reply;
  client->Transfer(probe.data(), probe.size(), reply, capacity);
  ASSERT_GE(capacity, 2u);
  EXPECT_EQ(reply[0], 39);
}

// A second SelectPlc logs the first session out and opens a new connection. The first session's
// events end with the logout, the second session logs three events, and the nonce changes.
TEST(KeloRoute, SelectingAgainLogsOutAndStartsAFreshSession) {
  RouteLab lab;
  ASSERT_TRUE(lab.route);
  auto client = Client(lab.Port());
  client->SelectPlc(kRoutePlc);
  const std::string firstNonce = client->Nonce;
  client->SelectPlc(kRoutePlc);
  EXPECT_EQ(client->State, Kelo::rsPlcSelected);
  EXPECT_EQ(client->PlcName, kRoutePlc);
  EXPECT_NE(client->Nonce, firstNonce);
  EXPECT_EQ(lab.route->Connections(), 2);
  EXPECT_EQ(lab.Events(1),
            (std::vector<std::string>{"INDEX.XML user tech host localhost", "IAM.TXT ok",
                                      std::string("PLC.TXT ") + kRoutePlc + " ok", "CLOSE.TXT token valid"}));
  EXPECT_EQ(lab.Events(2).size(), 3u);
}

TEST(KeloRoute, DestroyingASelectedSessionLogsOut) {
  RouteLab lab;
  ASSERT_TRUE(lab.route);
  {
    auto client = Client(lab.Port());
    client->SelectPlc(kRoutePlc);
  }
  // The logout is sent without waiting for an answer; give the service its moment to read it.
  for (int i = 0; i < 200 && lab.Events().size() < 4; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const auto events = lab.Events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events.back(), "CLOSE.TXT token valid");
}

TEST(KeloRoute, LogoutClosesAndTransferLogsInAgain) {
  RouteLab lab;
  ASSERT_TRUE(lab.route);
  auto client = Client(lab.Port());
  client->SelectPlc(kRoutePlc);
  // Logout sets the state to closed and clears PlcName. The name is put back so that Transfer can
  // log in and select again on its own.
  client->Logout();
  EXPECT_EQ(client->State, Kelo::rsClosed);
  EXPECT_TRUE(client->PlcName.empty());
  client->PlcName = kRoutePlc;
  const std::vector<uint8_t> probe = ProbePacket(1);
  uint8_t reply[64];
  std::size_t capacity = sizeof reply;
  client->Transfer(probe.data(), probe.size(), reply, capacity);
  EXPECT_EQ(client->State, Kelo::rsPlcSelected);
  EXPECT_EQ(capacity, 12u);
}

TEST(KeloRoute, AddressWithoutHostNameFailsTheChallenge) {
  RouteLab lab;
  ASSERT_TRUE(lab.route);
  auto client = Client(lab.Port());
  // An empty host name fails the CONNECT step with HostAddress before anything reaches the
  // service, so no event is logged.
  client->HostNameLookup = [](const sockaddr_in&) { return std::string(); };
  try {
    client->Relogin();
    FAIL() << "no error";
  } catch (const KeloError& e) {
    const auto chain = Chain(e);
    ASSERT_EQ(chain.size(), 3u);
    EXPECT_EQ(chain[1].message, "CONNECT request has failed");
    EXPECT_EQ(chain[2].code, code::HostAddress);
  }
  EXPECT_TRUE(lab.Events().empty());
}

TEST(KeloRoute, ConnectFailuresAreWrapped) {
  struct Case {
    const char* host;
    uint32_t code;
  };
  // Port 1 on loopback refuses; an empty or unreadable host never gets an address.
  for (const Case& c : {Case{"", code::HostAddress}, Case{"300.1.1.1", code::HostAddress},
                        Case{"127.0.0.1", code::SocketConnect}}) {
    // Port 1 with a 500 ms time-out. A failed Connect must leave the client in rsNew.
    TKeloRoute client(c.host, 1, 500);
    try {
      client.Connect();
      ADD_FAILURE() << c.host;
    } catch (const KeloError& e) {
      const auto chain = Chain(e);
      ASSERT_EQ(chain.size(), 2u);
      EXPECT_EQ(chain[0].message, "An error has occured while creating connection");
      EXPECT_EQ(chain[0].code, code::CreateConnection);
      EXPECT_EQ(chain[1].code, c.code) << c.host;
    }
    EXPECT_EQ(client.State, Kelo::rsNew);
  }
}

}  // namespace
}  // namespace corvane::test
