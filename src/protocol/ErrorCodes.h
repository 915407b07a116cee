#pragma once
// Every numeric code the protocol stack leaves in LastError, Layer1Error, Layer2Error and
// Layer3Error. The application acts on three of them (AccessRefused, Canceled, NoProgram);
// the rest are logged with their number.
#include <cstdint>

namespace corvane::err {

// Transport (LastError)
inline constexpr uint32_t AccessRefused = 3001;
inline constexpr uint32_t ChannelNotOpen = 3002;
inline constexpr uint32_t SerialInvalidReply = 3003;
inline constexpr uint32_t SerialSendFailed = 3005;
inline constexpr uint32_t SerialReceiveFailed = 3006;
inline constexpr uint32_t IpOpenFailed = 3008;
inline constexpr uint32_t IpSendFailed = 3009;
inline constexpr uint32_t IpReplyFailed = 3010;
inline constexpr uint32_t UsbNotAvailable = 3012;
inline constexpr uint32_t UsbBaudRateFailed = 3013;
inline constexpr uint32_t UsbPurgeFailed = 3014;
inline constexpr uint32_t UsbProbeNoAnswer = 3015;
inline constexpr uint32_t UsbSendFailed = 3016;
inline constexpr uint32_t UsbNoReply = 3017;
inline constexpr uint32_t PlcFileOpenForReadFailed = 3018;
inline constexpr uint32_t Canceled = 3019;
inline constexpr uint32_t PcFileCreateFailed = 3020;
inline constexpr uint32_t WriteFailed = 3021;
inline constexpr uint32_t PcFileTimesFailed = 3022;
inline constexpr uint32_t PlcDirectoryFailed = 3024;
inline constexpr uint32_t PlcFileOpenRefused = 3025;
inline constexpr uint32_t PlcFileInfoFailed = 3027;
inline constexpr uint32_t PlcFileCloseFailed = 3028;
inline constexpr uint32_t PlcListingFailed = 3029;
inline constexpr uint32_t DiskInfoEmpty = 3030;
inline constexpr uint32_t PlcFileReadFailed = 3031;
inline constexpr uint32_t TunnelSendFailed = 3034;
inline constexpr uint32_t TunnelReceiveFailed = 3035;
inline constexpr uint32_t RefusedCode3 = 3040;
inline constexpr uint32_t PlcFileOpenStatus5 = 3041;
// A file could not be created or written because the controller's memory card is full (status 28).
inline constexpr uint32_t PlcCardFull = 3042;
// A file read from the controller could not be stored: the PC's disk is full.
inline constexpr uint32_t PcDiskFull = 3043;

// Layer 1 (Layer1Error)
inline constexpr uint32_t IdentifyFailed = 3101;
inline constexpr uint32_t ZeroLengthAccess = 3102;
inline constexpr uint32_t MemoryReadFailed = 3103;
inline constexpr uint32_t MemoryWriteFailed = 3105;
inline constexpr uint32_t ClockFailed = 3110;
inline constexpr uint32_t CommandFailed = 3111;
inline constexpr uint32_t StatusWordFailed = 3112;
inline constexpr uint32_t ConfigWriteFailed = 3113;
inline constexpr uint32_t ConfigReadFailed = 3114;
inline constexpr uint32_t IdentTextsFailed = 3115;
inline constexpr uint32_t PingFailed = 3116;
inline constexpr uint32_t BlockReadFailed = 3117;
inline constexpr uint32_t BlockWriteFailed = 3118;
inline constexpr uint32_t ConfigVerifyFailed = 3121;

// Layer 2 (Layer2Error)
inline constexpr uint32_t ProgramInfoFailed = 3201;
inline constexpr uint32_t NoProgram = 3202;
inline constexpr uint32_t DataDescriptorFailed = 3216;
inline constexpr uint32_t L2CommandFailed = 3217;
inline constexpr uint32_t L2StatusWordFailed = 3218;
inline constexpr uint32_t StatusBlockFailed = 3219;
inline constexpr uint32_t L2ClockFailed = 3223;

// Layer 3 (Layer3Error)
inline constexpr uint32_t ProgramWriteFailed = 3305;
inline constexpr uint32_t ProgramReadFailed = 3306;
inline constexpr uint32_t PcFileOpenFailed = 3307;
inline constexpr uint32_t PcFileShortRead = 3308;
inline constexpr uint32_t PcFileCreateFailedL3 = 3309;
inline constexpr uint32_t PcFileShortWrite = 3310;
inline constexpr uint32_t PcFileCloseFailed = 3311;
inline constexpr uint32_t NoMemoryProgramDownload = 3312;
inline constexpr uint32_t NoMemoryProgramUpload = 3313;
inline constexpr uint32_t HeaderReadBackFailed = 3318;
inline constexpr uint32_t RemanentReadFailed = 3329;
inline constexpr uint32_t RemanentSizeFailed = 3330;
inline constexpr uint32_t DataboxReadFailed = 3331;
inline constexpr uint32_t DataboxWriteFailed = 3333;
inline constexpr uint32_t RegistersWriteFailed = 3334;
inline constexpr uint32_t NoMemoryRegisterDownload = 3335;
inline constexpr uint32_t NoMemoryDataboxUpload = 3336;
inline constexpr uint32_t NoMemoryRegisterUpload = 3337;

// A short English description of a code for diagnostics and logs; "unknown code" when none.
const char* Describe(uint32_t code);

// The request got no usable answer: the channel was closed, sending failed, or no valid reply came.
inline bool IsChannelFailure(uint32_t code) {
  switch (code) {
    case ChannelNotOpen:
    case SerialInvalidReply:
    case SerialSendFailed:
    case SerialReceiveFailed:
    case IpSendFailed:
    case IpReplyFailed:
    case UsbSendFailed:
    case UsbNoReply:
    case TunnelSendFailed:
    case TunnelReceiveFailed:
      return true;
    default:
      return false;
  }
}

}  // namespace corvane::err
