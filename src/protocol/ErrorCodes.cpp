/*
 * Maps error codes to one-line texts by a linear search of a constant table, with fixed texts for
 * 0 and for codes the table lacks. Several codes share one text, such as CommandFailed and
 * L2CommandFailed, or ClockFailed and L2ClockFailed, so the text alone does not tell them apart.
 * Callers that need to tell them apart must keep the code as well.
 */
#include "protocol/ErrorCodes.h"

namespace corvane::err {
namespace {

// Each text is a string literal, so the pointer Describe returns stays valid for the whole program
// and may be kept without copying.
struct Entry {
  uint32_t code;
  const char* text;
};

// The rows are in no sorted order, and lookup does not depend on it. If a code appeared twice, the
// first row would win. A code with no row here is reported as "unknown code".
constexpr Entry kTable[] = {
    {AccessRefused, "the controller refused access"},
    {ChannelNotOpen, "the channel is closed or of another kind"},
    {SerialInvalidReply, "invalid reply frame on the serial line or USB converter"},
    {SerialSendFailed, "serial send failed"},
    {SerialReceiveFailed, "serial receive failed or no complete reply"},
    {IpOpenFailed, "the IP channel did not open"},
    {IpSendFailed, "the IP request was not sent"},
    {IpReplyFailed, "the IP reply is missing or invalid"},
    {UsbNotAvailable, "USB driver, device or probe answer missing"},
    {UsbBaudRateFailed, "USB: setting the baud rate failed"},
    {UsbPurgeFailed, "USB: purging the buffers failed"},
    {UsbProbeNoAnswer, "USB: the probe got no answer"},
    {UsbSendFailed, "USB: send failed"},
    {UsbNoReply, "USB: no reply"},
    {PlcFileOpenForReadFailed, "a controller file or directory did not open for reading"},
    {Canceled, "the operation was canceled"},
    {PcFileCreateFailed, "creating the PC file failed"},
    {WriteFailed, "writing failed"},
    {PcFileTimesFailed, "setting the PC file's times or attributes failed"},
    {PlcDirectoryFailed, "making sure of a controller directory failed"},
    {PlcFileOpenRefused, "a controller file open was refused, or the PC file did not open"},
    {PlcFileInfoFailed, "reading controller file information failed"},
    {PlcFileCloseFailed, "closing a controller file or directory failed"},
    {PlcListingFailed, "reading a directory listing failed"},
    {DiskInfoEmpty, "the disk information reply was empty"},
    {PlcFileReadFailed, "a controller file read request failed"},
    {TunnelSendFailed, "tunnel: the routing service failed to send"},
    {TunnelReceiveFailed, "tunnel: the routing service failed to receive"},
    {RefusedCode3, "the controller refused the request"},
    {PlcFileOpenStatus5, "a controller file open returned status 5"},
    {PlcCardFull, "the controller's memory card is full"},
    {PcDiskFull, "no space left on the PC's disk"},
    {IdentifyFailed, "identification failed"},
    {ZeroLengthAccess, "a memory or configuration access of 0 bytes"},
    {MemoryReadFailed, "memory read failed"},
    {MemoryWriteFailed, "memory write failed"},
    {ClockFailed, "setting the clock failed"},
    {CommandFailed, "the command word was not accepted"},
    {StatusWordFailed, "reading the status word failed"},
    {ConfigWriteFailed, "configuration write failed"},
    {ConfigReadFailed, "configuration read failed"},
    {IdentTextsFailed, "reading the identification texts failed"},
    {PingFailed, "the link probe failed"},
    {BlockReadFailed, "a memory block read failed"},
    {BlockWriteFailed, "a memory block write failed"},
    {ConfigVerifyFailed, "configuration read back differs"},
    {ProgramInfoFailed, "reading the program information failed"},
    {NoProgram, "the controller holds no program"},
    {DataDescriptorFailed, "reading the data descriptor failed"},
    {L2CommandFailed, "the command word was not accepted"},
    {L2StatusWordFailed, "reading the status word failed"},
    {StatusBlockFailed, "reading the status block failed"},
    {L2ClockFailed, "setting the clock failed"},
    {ProgramWriteFailed, "writing program code or tables failed"},
    {ProgramReadFailed, "reading program code or tables failed"},
    {PcFileOpenFailed, "a PC file did not open for reading"},
    {PcFileShortRead, "fewer bytes were read from a PC file than expected"},
    {PcFileCreateFailedL3, "creating a PC file failed"},
    {PcFileShortWrite, "fewer bytes were written to a PC file than given"},
    {PcFileCloseFailed, "closing a PC file failed"},
    {NoMemoryProgramDownload, "no memory for a program download"},
    {NoMemoryProgramUpload, "no memory for a program upload"},
    {HeaderReadBackFailed, "reading the program header back failed"},
    {RemanentReadFailed, "reading the remanent registers failed"},
    {RemanentSizeFailed, "reading the remanent register size failed"},
    {DataboxReadFailed, "reading the databox failed"},
    {DataboxWriteFailed, "writing the databox failed"},
    {RegistersWriteFailed, "writing the registers failed"},
    {NoMemoryRegisterDownload, "no memory for a register download"},
    {NoMemoryDataboxUpload, "no memory for a databox upload"},
    {NoMemoryRegisterUpload, "no memory for a register upload"},
};

}  // namespace

// Scans every row until the first one whose code is equal, so the cost grows with the table.
const char* Describe(uint32_t code) {
  // 0 is answered before the table is scanned, so a row with code 0 would never be reached.
  if (code == 0) return "no error";
  for (const Entry& e : kTable)
    if (e.code == code) return e.text;
  // This covers any code without a row, including codes from other sources passed through
  // unchanged.
  return "unknown code";
}

}  // namespace corvane::err
