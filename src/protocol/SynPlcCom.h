#pragma once
// The connection object: one channel to one controller, one request in flight at a time.
// Failures are reported by result plus a numeric code in LastError (see ErrorCodes.h).
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/Frame.h"

namespace corvane {

struct ConnectParams {
  std::optional<std::string> address;  // kind E: controller IPv4 address
  std::optional<std::string> station;  // kind E: must be present, not used
  uint16_t port = 0;                   // 0 keeps RemotePort
  int32_t timeoutMs = 2000;            // -1 waits without limit
  uint16_t retries = 1;
  uint32_t protocol = 17;  // 17 UDP, 6 TCP
  uint16_t localPort = 0;
};

// Progress of block and file transfers: operation (2, 3, 11, 12, 40), phase (0 start, 1 one
// request done, 3 end), value and the transfer's name.
using ProgressEvent = std::function<void(int operation, int phase, uint32_t value, const char* name)>;

struct LoginInfo {
  uint32_t loginRequired = 0;  // non-zero when the controller asks for a login
  char challenge[20] = {};     // zero-terminated challenge text
};

inline constexpr uint16_t kDefaultPlcPort = 61682;
inline constexpr std::size_t kMaxDatagram = 1413;

class TSynPlcCom {
 public:
  TSynPlcCom();
  virtual ~TSynPlcCom();
  TSynPlcCom(const TSynPlcCom&) = delete;
  TSynPlcCom& operator=(const TSynPlcCom&) = delete;

  // 0 open and answered; 1 failed to open, no answer, or unknown kind; 4 address missing;
  // 5 station missing; 6 the PC's own address was not found.
  int OpenChannel(std::string_view kind, const ConnectParams& params);
  void CloseChannel();

  // Sends one request (at most 250 data bytes) and waits for its reply; `reply` must hold 250
  // bytes. On failure returns false with replyLength 0 and the reason in LastError.
  bool Transact(int service, const uint8_t* request, uint32_t requestLength, uint8_t* reply,
                int32_t& replyLength);

  // Request frame for the service towards PlcAddress from OwnAddress; 0 when the service has none.
  std::size_t BuildFrame(int service, const uint8_t* data, std::size_t n, uint8_t* out) const;

  // Login services (service 44). Every failure, refusal included, leaves LastError 3001.
  bool ReadLoginInfo(LoginInfo& info);
  // True when access was granted; `result` receives reply byte 25.
  bool SendLogin(std::string_view user, std::string_view password, std::string_view challenge,
                 uint8_t& result);

  static bool LocalHostAddress(std::string& text);
  static std::string NormalizeAddress(std::string_view text);

  uint8_t Connected = 0;
  uint32_t LastError = 0;
  std::string LastErrorText;
  char ChannelKind = 'O';
  uint8_t OwnAddress = 125;
  uint8_t PlcAddress = 0;
  ProgressEvent OnProgress;
  std::atomic<uint8_t>* CancelFlag = nullptr;
  char TargetAddress[128] = {};
  char LocalAddress[128] = {};
  uint16_t RemotePort = kDefaultPlcPort;
  uint32_t IpProtocol = 17;
  uint16_t LocalPort = 0;
  uint16_t SequenceNumber = 0;
  int32_t TimeoutMs = 2000;
  uint16_t Retries = 1;
  // Pause between repetitions of a failed IP request.
  int RetryPauseMs = 10;

 protected:
  bool Canceled() const { return CancelFlag != nullptr && CancelFlag->load() != 0; }
  void Progress(int operation, int phase, uint32_t value, const char* name) const {
    if (OnProgress) OnProgress(operation, phase, value, name);
  }

 private:
  int OpenIpChannel(const ConnectParams& params);
  bool OpenUdpSocket();
  void CloseSocket();
  void SocketFailure(const char* prefix, int error);
  bool IpExchange();
  bool IpExchangeWithRepetition();

  std::mutex lock_;
  uint8_t requestArea_[kMaxRequestData] = {};
  uint8_t replyArea_[kMaxReplyData] = {};
  int service_ = 0;
  uint32_t requestLength_ = 0;
  int32_t replyLength_ = 0;
  uint8_t outgoing_[6 + 1407] = {};
  uint8_t incoming_[kMaxDatagram] = {};
  int socket_ = -1;
};

// The login's encoding of a user name: a running 8-bit sum of (255 - c), two capital hex digits per
// character. "abc" gives "9E3BD7".
std::string EncodeUserName(std::string_view user);

}  // namespace corvane
