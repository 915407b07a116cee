#pragma once
// The connection object: one channel to one controller, one request in flight at a time.
// Failures are reported by result plus a numeric code in LastError (see ErrorCodes.h).
// Channel kinds: E (UDP, or TCP with protocol 6), C (serial line), U (USB converter through the
// D2XX library), R (tunnel through the routing service). Each kind's carrier sits behind the
// Channel interface (Channel.h) and keeps its own settings (the serial line, the tunnel's service
// and controller); what the object does differently per kind it reads from the carrier's carriage
// (ChannelKinds.h). The exchange itself (frames, sequence numbers, the reply's verdict, repetition)
// is the connection object's.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/Channel.h"
#include "protocol/ChannelSettings.h"
#include "protocol/Datagram.h"
#include "protocol/FileService.h"
#include "protocol/Frame.h"

namespace corvane {

class ListingWalk;
class TBlockSerial;
struct SerialLine;
namespace Kelo {
class TKeloRoute;
}

struct ConnectParams {
  std::optional<std::string> address;  // kind E: controller IPv4 address; kind C: the baud rate
  std::optional<std::string> station;  // kinds C and U: controller station; kind E: must be present
  uint16_t port = 0;                   // 0 keeps RemotePort
  int32_t timeoutMs = 2000;            // -1 waits without limit
  uint16_t retries = 1;
  uint32_t protocol = 17;  // 17 UDP, 6 TCP
  uint16_t localPort = 0;
};

// Kind R: the routing server, the service login and the controller's name there.
struct TunnelParams {
  std::string host;  // host name or dotted address
  uint16_t port = 0;
  int32_t timeoutMs = 2000;  // the tunnel client's wait for each reply
  std::string userName;
  std::string password;
  std::string plcName;
  std::string applicationId;
  std::string serviceId;
  uint8_t scrambled = 0;  // non-zero: DATA.BIN payloads are scrambled
};

// Device paths of COM1 to COM6 unless a caller sets its own.
std::array<std::string, 6> DefaultSerialDevices();

// Progress of block and file transfers: operation (2, 3, 11, 12, 40), phase (0 start, 1 one
// request done, 3 end), value and the transfer's name.
using ProgressEvent = std::function<void(int operation, int phase, uint32_t value, const char* name)>;

// Receives a controller file's bytes in order as they arrive; false stops the read.
using PlcDataSink = std::function<bool(std::span<const uint8_t> bytes)>;

// Fills `piece` with a file's bytes from `offset` on, asked for in order as they are sent; false stops
// the write.
using PlcDataSource = std::function<bool(uint64_t offset, std::span<uint8_t> piece)>;

struct LoginInfo {
  uint32_t loginRequired = 0;  // non-zero when the controller asks for a login
  char challenge[20] = {};     // zero-terminated challenge text
};

inline constexpr uint16_t kDefaultPlcPort = 61682;

class TSynPlcCom {
 public:
  TSynPlcCom();
  virtual ~TSynPlcCom();
  TSynPlcCom(const TSynPlcCom&) = delete;
  TSynPlcCom& operator=(const TSynPlcCom&) = delete;

  // 0 open and answered; 1 failed to open, no answer, or unknown kind; 4 address missing;
  // 5 station missing; 6 the PC's own address was not found. Kind C also: 2 port not COM1-COM6,
  // 3 baud rate missing or unknown, 5 station outside 0-120 and 128-250. Kind R takes TunnelParams.
  int OpenChannel(std::string_view kind, const ConnectParams& params);
  int OpenChannel(std::string_view kind, const TunnelParams& params);
  // Takes an open carrier made elsewhere (a test's script) as the channel of kind `kind` ('E', 'C',
  // 'U' or 'R') and runs that kind's link probe: E in three rounds with repetition, R once, C and U
  // none. The stations stay as they are. Results 0 and 1 as OpenChannel.
  int AdoptChannel(char kind, std::unique_ptr<Channel> channel);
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

  // Scratchpad transfers (services 11 and 12) of `area` (0 X, 1 Y, 2 S, 3 R, 128 databox): requests
  // of at most 220 bytes cut at 64 KiB boundaries, progress operation 11 or 12, the stop byte looked
  // at after each request (3019). The read buffer is zero-filled first. Only the databox (area code
  // with bit 7 set) can reach beyond 64 KiB, up to 8 MiB; a range the area byte cannot carry is
  // refused before anything is sent (3009).
  bool ReadScratchpad(uint8_t area, uint32_t address, uint32_t count, uint8_t* buffer);
  bool WriteScratchpad(uint8_t area, uint32_t address, uint32_t count, const uint8_t* data);

  // Memory-card file service (service 40). Codes in LastError; a request that fails at the transport
  // keeps the transport's code (3001 stays visible). Paths start with "//"; backslashes become "/";
  // paths of 200 characters or more are refused before anything is sent with the operation's
  // open-failure code. Every path that obtained a handle sends a close, failures included.
  bool DiskInfo(DiskStatus& status);                         // 3030
  bool OpenPlcFile(std::string_view path, FileInfo& info);   // mode 1; 3018
  bool QueryPlcFile(std::string_view path, FileInfo& info);  // mode 4, handle -1: no entry; 3027
  bool ClosePlcFile(int32_t handle);                         // zero times, attributes 0x10; 3028
  bool ClosePlcFile(int32_t handle, const PlcTimeStamp& created, const PlcTimeStamp& modified,
                    uint32_t attributes);
  // Reads `info.size` bytes of an open entry (a listing) into `buffer`; 3029.
  bool ReadPlcBytes(const FileInfo& info, std::span<uint8_t> buffer);
  bool EnsurePlcDirectory(std::string_view path);  // the path ends with "/"; 3024
  bool MakePlcPath(std::string_view path);         // every leading directory of the path
  // The whole file into `data` (3025, 3027, 3031, 3041, 3019). After a cancellation or a failed
  // read `data` holds the bytes read so far; it is emptied when the close fails.
  bool ReadPlcFile(std::string_view path, std::vector<uint8_t>& data);
  // The whole file handed to `sink` piece by piece, nothing kept in memory; a sink that refuses
  // stops the read with 3021. Codes otherwise as ReadPlcFile.
  bool ReadPlcFileStream(std::string_view path, const PlcDataSink& sink);
  // A missing time stamp is replaced by the PC's current UTC time (3025, 3021, 3019).
  bool WritePlcFile(std::string_view path, std::span<const uint8_t> data, std::optional<PlcTimeStamp> created,
                    std::optional<PlcTimeStamp> modified);
  // The same requests for a file of `size` bytes taken from `source` one request's bytes at a time,
  // just before each is sent, so that nothing more of the file is held. A source that fails stops the
  // write with 3025 (the PC file could not be read), keeping the text it left in LastErrorText.
  bool WritePlcFileFrom(std::string_view path, uint32_t size, const PlcDataSource& source,
                        std::optional<PlcTimeStamp> created, std::optional<PlcTimeStamp> modified);
  // Controller file to PC file with the controller's times and attributes (3020, 3021, 3022 and the
  // codes of ReadPlcFile and QueryPlcFile). The file is written under a temporary name beside the
  // target and renamed over it only when complete, so a failure or a cancel leaves the target as it
  // was and no partial file behind.
  bool DownloadPlcFile(std::string_view plcPath, const std::string& pcPath);
  // PC file to controller file; its UTC times are shifted by adding `biasMinutes` (3025 and the codes
  // of WritePlcFile). The PC file is read piece by piece as it is sent; one that changes while it is
  // sent (its size or its modification time) fails with 3025 before its last piece goes out, so the
  // controller never keeps a file of a size the PC file no longer has without the caller knowing.
  bool UploadPlcFile(std::string_view plcPath, const std::string& pcPath, int32_t biasMinutes);
  // Every file below `path`, recursively, each followed by "\n"; `list` is replaced. Fails with 3018,
  // 3019 or 3029, LastErrorText telling which directory failed and why.
  bool ListPlcDirectory(std::string_view path, std::string& list);
  // The same; `emptyFolders` receives every directory below `path` whose listing is empty, each
  // followed by "\n" (the path ends with "/").
  bool ListPlcDirectory(std::string_view path, std::string& list, std::string* emptyFolders);

  static bool LocalHostAddress(std::string& text);
  static std::string NormalizeAddress(std::string_view text);

  uint8_t Connected = 0;
  uint32_t LastError = 0;
  std::string LastErrorText;
  // The last controller file read: the size its open announced and the bytes the controller served
  // (fewer when it ended early; more when the download read on up to the size its information told).
  uint32_t LastReadAnnouncedSize = 0;
  uint64_t LastReadServedSize = 0;
  // The last download's time stamp did not convert into a time (a month 0): the PC file kept the
  // time it was written.
  bool LastDownloadTimeUnreadable = false;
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
  // The last exchange was answered only after its request had been sent again: the controller may
  // have carried the request out twice.
  bool LastExchangeRepeated = false;
  // Requests sent again because a try got no valid reply, since the object was made (link probe
  // included; a transfer adds those of the extra connections it ran beside this object): lost or
  // late replies, a network to look at.
  std::atomic<uint32_t> RepeatedRequests{0};

  // The channel the controller requests (and the jobs through them) open to reach the controller:
  // UDP unless a job chose another.
  ChannelSettings RequestChannel;
  // How kind C opens a line: COM1 to COM6 open SerialDevices[port - 1], with even parity unless
  // EvenParity is 0.
  uint8_t EvenParity = 1;
  std::array<std::string, 6> SerialDevices = DefaultSerialDevices();

  // What the open carrier holds, owned by it: the serial port of kind C, the tunnel client of kind
  // R, the USB device of kind U (-1 when none); null or -1 for any other channel.
  TBlockSerial* SerialPort() const;
  Kelo::TKeloRoute* RouteClient() const;
  intptr_t UsbHandle() const;
  // The line kind C's carrier is open on; null for any other channel.
  const SerialLine* OpenSerialLine() const;
  // The open carrier's carriage: how its kind wraps frames and what its kind does differently
  // (probe, repetition, identification, connections beside it). A closed channel's is all default.
  Carriage OpenCarriage() const;

  // Whether the controller behind the open channel was identified on it by a caller that said so
  // (the controller requests do). Let go with the channel: the next one may lead to another
  // controller, whose series and memory map would differ.
  bool ChannelIdentified() const { return channelIdentified_.load(); }
  void SetChannelIdentified(bool identified) { channelIdentified_.store(identified); }

 protected:
  bool Canceled() const { return CancelFlag != nullptr && CancelFlag->load() != 0; }
  void Progress(int operation, int phase, uint32_t value, const char* name) const {
    if (OnProgress) OnProgress(operation, phase, value, name);
  }

 private:
  bool ScratchpadRangeSendable(uint8_t area, uint32_t address, uint32_t count);
  // One open request; `answered` tells whether a whole FileInfo came back.
  bool OpenExchange(uint8_t mode, uint32_t size, const std::string& path, FileInfo& info, bool& answered);
  // Open mode 1 with its failure codes (3025, 3027, 3041); a handle to close on success.
  bool OpenForReading(const std::string& path, FileInfo& info);
  // Reads from LastReadServedSize up to `end`, or to where the controller's file ends before it.
  bool ReadPlcFileContent(const std::string& path, int32_t handle, uint64_t end, const PlcDataSink& sink);
  // Opens the file again and reads on from LastReadServedSize up to `end`.
  bool ReadPlcFileOn(std::string_view path, uint64_t end, const PlcDataSink& sink);
  // `closeFailed` tells whether the file could not even be closed after the read.
  bool ReadPlcFileTo(std::string_view plcPath, const std::function<bool(uint32_t size)>& begin,
                     const PlcDataSink& sink, bool& closeFailed);
  bool WritePlcFileContent(const std::string& path, int32_t handle, uint32_t size,
                           const PlcDataSource& source);
  bool ListPlcLevel(const std::string& path, std::string& list, ListingWalk& walk, std::string* emptyFolders);
  // A close after a failure: the first failure's code and text stay in place. False when the close
  // failed too.
  bool CloseAfterFailure(int32_t handle, const PlcTimeStamp& created, const PlcTimeStamp& modified,
                         uint32_t attributes);

  int OpenIpChannel(const ConnectParams& params);
  int OpenSerialChannel(std::string_view kind, const ConnectParams& params);
  int OpenUsbChannel(const ConnectParams& params);
  int OpenTunnelChannel(const TunnelParams& params);
  // The open kind's link probe: 0 and Connected 1, or 1 with the channel closed.
  int RunLinkProbe();
  // Closes and drops the carrier; kind and Connected stay as they are.
  void ReleaseChannel();
  void TakeFailure(const ChannelFailure& failure);

  // The request in the request area, tried once, or as often as the kind repeats.
  bool Exchange();
  bool ExchangeOnce();
  // The verdict on a reply frame: its data into the reply area, or the code in LastError.
  bool TakeReply(std::span<const uint8_t> frame, uint32_t invalidReply);

  std::mutex lock_;
  uint8_t requestArea_[kMaxRequestData] = {};
  uint8_t replyArea_[kMaxReplyData] = {};
  int service_ = 0;
  uint32_t requestLength_ = 0;
  int32_t replyLength_ = 0;
  // The request as it goes out: datagram header and frame, or the bare frame.
  uint8_t outgoing_[kDatagramHeader + 1407] = {};
  std::unique_ptr<Channel> channel_;
  std::atomic<bool> channelIdentified_{false};
};

// The login's encoding of a user name: a running 8-bit sum of (255 - c), two capital hex digits per
// character. "abc" gives "9E3BD7".
std::string EncodeUserName(std::string_view user);

}  // namespace corvane
