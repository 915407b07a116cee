#pragma once
// Kelo::TKeloRoute: the client of the routing service. One TCP connection carries HTTP-style
// requests: log in, select a controller by name, then one DATA.BIN exchange per protocol packet.
// Every failure raises a KeloError with its code, a wrapping step attaching what it caught.
// Passwords never reach an error text.
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "route/RouteReply.h"
#include "route/RouteSocket.h"

namespace corvane::Kelo {

enum TRouteState : int32_t {
  rsNew = 0,
  rsClosed = 1,
  rsConnected = 2,
  rsClosing = 3,
  rsLoggedIn = 4,
  rsPlcSelected = 5,
};

class TKeloRoute {
 public:
  TKeloRoute(std::string host, uint16_t port, int32_t timeoutMs);
  // Logs out when logged in, else closes when connected; errors on the way are swallowed.
  ~TKeloRoute();
  TKeloRoute(const TKeloRoute&) = delete;
  TKeloRoute& operator=(const TKeloRoute&) = delete;

  void SetUserName(const std::string& name);
  void SetPassword(const std::string& password);

  void Connect();  // rsConnected
  void Close();    // rsClosed; a logged-in session logs out
  void Login(const std::string& applicationId, const std::string& serviceId, const std::string& password,
             const std::string& userName);  // rsLoggedIn
  void Relogin();                           // Login with the stored texts
  void Logout();                            // rsClosed
  void SelectPlc(const std::string& name);  // rsPlcSelected
  // Sends one packet and copies at most `capacity` reply bytes; `capacity` becomes the count copied.
  void Transfer(const uint8_t* packet, std::size_t length, uint8_t* reply, std::size_t& capacity);

  // One reply; Empty() when the peer closed the connection.
  RouteReply ReceiveReply();

  std::string Host;
  int32_t Timeout;  // per wait for incoming data; -1 waits without limit
  uint16_t Port;
  std::string Nonce;
  TRouteState State = rsNew;
  std::string PlcName;
  std::string ApplicationId;
  std::string ServiceId;
  std::string UserName;
  int32_t Scrambled = 0;  // 1: DATA.BIN payloads scrambled both ways

  // The name for the Host header, looked up from the connected server address. Tests replace it to
  // act out an address without a name.
  std::function<std::string(const sockaddr_in&)> HostNameLookup = ReverseLookup;

 private:
  void Send(const void* data, std::size_t length);
  // The Host header value; raises when the server address has no name.
  const std::string& HostHeader() const;
  // A reply with a body, or "No data received".
  RouteReply ReceiveSome();
  void SendChallenge();
  void SendLoginAnswer();
  void LoginSteps();
  void SelectSteps(const std::string& name);
  void TransferSteps(const uint8_t* packet, std::size_t length, uint8_t* reply, std::size_t& capacity);
  void LogoutSteps();
  void CloseSocket();

  RouteSocket socket_;
  sockaddr_in server_{};
  std::string serverName_;
  std::string password_;
};

}  // namespace corvane::Kelo
