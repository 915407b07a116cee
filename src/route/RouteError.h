#pragma once
// The tunnel client's coded errors: every message ends with a line break and the location line of
// the unit "keloroute"; a wrapping step attaches the error it caught as inner error.
#include <cstdint>
#include <exception>

#include "base/KeloError.h"

namespace corvane::Kelo {

namespace code {
inline constexpr uint32_t NoSocketLibrary = 0xE0000005;
inline constexpr uint32_t SocketCreate = 0xE0000006;
inline constexpr uint32_t SocketBind = 0xE0000007;
inline constexpr uint32_t HostAddress = 0xE0000008;
inline constexpr uint32_t SocketConnect = 0xE0000009;
inline constexpr uint32_t CreateConnection = 0xE000000A;
inline constexpr uint32_t CloseConnection = 0xE000000B;
inline constexpr uint32_t Socket = 0xE000000C;
inline constexpr uint32_t Sending = 0xE000000D;
inline constexpr uint32_t Receiving = 0xE000000E;
inline constexpr uint32_t NoData = 0xE000000F;
inline constexpr uint32_t ConnectRequest = 0xE0000011;
inline constexpr uint32_t Authentication = 0xE0000012;
inline constexpr uint32_t ApplicationAuthorization = 0xE0000013;
inline constexpr uint32_t PasswordRequest = 0xE0000014;
inline constexpr uint32_t LoggingIn = 0xE0000015;
inline constexpr uint32_t LoggingOut = 0xE0000016;
inline constexpr uint32_t PlcNotOnline = 0xE0000017;
inline constexpr uint32_t PlcAuthorization = 0xE0000018;
inline constexpr uint32_t ManyUsers = 0xE0000019;
inline constexpr uint32_t WwwService = 0xE000001A;
inline constexpr uint32_t SelectingPlc = 0xE000001B;
inline constexpr uint32_t Transmitting = 0xE000001C;
inline constexpr uint32_t KeepAliveOption = 0xE000001D;
inline constexpr uint32_t NoDelayOption = 0xE000001D;
inline constexpr uint32_t DontFragmentOption = 0xE000001E;
}  // namespace code

// Raises `text` with its code; `line` is the raising line of this unit's source.
[[noreturn]] void Raise(uint32_t errorCode, const char* text, unsigned line);
// Raises `text` with `caught` attached when it is one of ours; another kind of error is replaced.
[[noreturn]] void RaiseWrapped(uint32_t errorCode, const char* text, unsigned line,
                               const std::exception& caught);

// The message without its location line.
std::string MessageOf(const KeloError& error);

}  // namespace corvane::Kelo
