// The connection half of the tunnel client: connect, close, send and receive.
#include "route/KeloRoute.h"

#include <cerrno>
#include <string>

#include "route/RouteError.h"

namespace corvane::Kelo {
namespace {

// The errno value goes into the text: an error of 5 reads "Socket error (5)".
[[noreturn]] void RaiseSocketError(int error, unsigned line) {
  const std::string text = "Socket error (" + std::to_string(error) + ")";
  Raise(code::Socket, text.c_str(), line);
}

}  // namespace

TKeloRoute::TKeloRoute(std::string host, uint16_t port, int32_t timeoutMs)
    : Host(std::move(host)), Timeout(timeoutMs), Port(port) {}

TKeloRoute::~TKeloRoute() {
  try {
    Close();
  } catch (const std::exception&) {
    // A destructor cannot report; the socket is closed below either way.
  }
  // This runs even when Close raised a std::exception, so the descriptor is given up.
  socket_.Close();
}

void TKeloRoute::SetUserName(const std::string& name) {
  if (name != UserName) UserName = name;
}

void TKeloRoute::SetPassword(const std::string& password) {
  if (password != password_) password_ = password;
}

void TKeloRoute::Connect() {
  try {
    // Connecting again first tears down the earlier session, logging out if it was logged in.
    if (State != rsNew && State != rsClosed) Close();
    // The socket library needs no start-up here, so the first failure can only come from the socket.
    if (!socket_.Open()) Raise(code::SocketCreate, "An error has occured while creating a socket", __LINE__);
    try {
      if (!socket_.BindAny())
        Raise(code::SocketBind, "An error has occured while binding a socket", __LINE__);
      if (!socket_.SetKeepAlive())
        Raise(code::KeepAliveOption, "An error has occured while setting KEEPALIVE socket parameter",
              __LINE__);
      if (!socket_.SetNoDelay())
        Raise(code::NoDelayOption, "An error has occured while setting NO_DELAY socket parameter", __LINE__);
      if (!socket_.SetDontFragment())
        Raise(code::DontFragmentOption, "An error has occured while setting IP_DONTFRAG socket parameter",
              __LINE__);
      sockaddr_in server{};
      if (!ResolveServer(Host, Port, server))
        Raise(code::HostAddress, "An error has occured while getting host address", __LINE__);
      if (!socket_.Connect(server))
        Raise(code::SocketConnect, "An error has occured while connecting the socket", __LINE__);
      server_ = server;
    } catch (...) {
      socket_.Close();
      throw;
    }
    // Without a lookup function the name stays empty, and HostHeader later raises.
    serverName_ = HostNameLookup ? HostNameLookup(server_) : std::string();
    State = rsConnected;
  } catch (const std::exception& e) {
    RaiseWrapped(code::CreateConnection, "An error has occured while creating connection", __LINE__, e);
  }
}

void TKeloRoute::Close() {
  // A logged-in session closes through Logout, which leaves rsClosed.
  if (State == rsLoggedIn || State == rsPlcSelected) {
    Logout();
    return;
  }
  try {
    // rsNew and rsClosed have no socket to close; rsConnected and rsClosing shut it down.
    if (State == rsNew || State == rsClosed) return;
    CloseSocket();
  } catch (const std::exception& e) {
    RaiseWrapped(code::CloseConnection, "An error has occured while closing connection", __LINE__, e);
  }
}

void TKeloRoute::CloseSocket() {
  socket_.ShutdownAndClose();
  State = rsClosed;
}

void TKeloRoute::Send(const void* data, std::size_t length) {
  try {
    // A closed socket is reported as EBADF instead of being written to.
    if (!socket_.IsOpen()) RaiseSocketError(EBADF, __LINE__);
    if (!socket_.SendAll(data, length)) RaiseSocketError(errno, __LINE__);
  } catch (const std::exception& e) {
    RaiseWrapped(code::Sending, "An error has occured while sending data", __LINE__, e);
  }
}

const std::string& TKeloRoute::HostHeader() const {
  if (serverName_.empty())
    Raise(code::HostAddress, "The routing server's address has no host name", __LINE__);
  return serverName_;
}

RouteReply TKeloRoute::ReceiveReply() {
  try {
    if (!socket_.IsOpen()) RaiseSocketError(EBADF, __LINE__);
    RouteReplyParser parser;
    uint8_t chunk[kMaxReplyHeader];
    for (;;) {
      // Each wait gets the full Timeout, so a slow reply trickling in can take several timeouts in
      // all.
      const int ready = socket_.WaitReadable(Timeout);
      if (ready == 0) Raise(code::Socket, "Socket timeout", __LINE__);
      if (ready < 0) RaiseSocketError(errno, __LINE__);
      // Reading no more than Room() leaves the bytes of a following reply in the socket for the
      // next call.
      const std::size_t room = parser.Room() < sizeof chunk ? parser.Room() : sizeof chunk;
      const long received = socket_.Receive(chunk, room);
      if (received < 0) RaiseSocketError(errno, __LINE__);
      // A closed connection, before or inside the reply, leaves no reply at all.
      if (received == 0) return RouteReply{};
      const RouteReplyParser::Step step = parser.Feed(chunk, static_cast<std::size_t>(received));
      if (step == RouteReplyParser::Step::Complete) return parser.Take();
      // The parser's text is raised as a Receiving error and then wrapped once more by the catch
      // below, so callers find it as the inner error.
      if (step == RouteReplyParser::Step::Failed) Raise(code::Receiving, parser.Failure().c_str(), __LINE__);
    }
  } catch (const std::exception& e) {
    // Timeouts and socket errors are wrapped here too, so every failure of this method has the
    // code Receiving on the outside.
    RaiseWrapped(code::Receiving, "An error has occured while receiving data", __LINE__, e);
  }
}

RouteReply TKeloRoute::ReceiveSome() {
  RouteReply reply = ReceiveReply();
  // Callers that need a body turn a closed connection into NoData.
  if (reply.Empty()) Raise(code::NoData, "No data received", __LINE__);
  return reply;
}

}  // namespace corvane::Kelo
