// Kind U: frames through an FTDI USB serial converter driven by the D2XX library, PC station 124.
// The open takes the first device that answers the link probe; the exchange tries once and polls
// the receive queue until its count settles.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "protocol/D2xxLibrary.h"
#include "protocol/ErrorCodes.h"
#include "protocol/SynPlcCom.h"

namespace corvane {
namespace {

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

d2xx::Handle AsHandle(intptr_t handle) { return reinterpret_cast<d2xx::Handle>(handle); }

constexpr uint32_t kUsbBaudRate = 921600;
constexpr int kProbeWaitMs = 500;
constexpr int kPolls = 100;

}  // namespace

int TSynPlcCom::OpenUsbChannel(const ConnectParams& params) {
  CloseChannel();
  TimeoutMs = params.timeoutMs;
  Retries = params.retries;
  if (!params.station) return 5;
  char* end = nullptr;
  const long station = std::strtol(params.station->c_str(), &end, 10);
  if (params.station->empty() || *end != '\0' || station < 0 || station > 255) return 5;
  ChannelKind = 'U';
  OwnAddress = 124;
  PlcAddress = static_cast<uint8_t>(station);

  usb_ = d2xx::Acquire();
  uint32_t devices = 0;
  if (usb_ == nullptr) {
    LastErrorText = "the D2XX library " + d2xx::LibraryPath() + " or one of its functions is missing";
  } else if (usb_->ListDevices(&devices, nullptr, d2xx::kListNumberOnly) != 0 || devices == 0) {
    LastErrorText = "no USB converter found";
  } else {
    for (uint32_t index = 0; index < devices; ++index) {
      d2xx::Handle handle = nullptr;
      if (usb_->Open(static_cast<int>(index), &handle) != 0) continue;
      UsbHandle = reinterpret_cast<intptr_t>(handle);
      uint32_t type = 0, id = 0;
      char serial[16] = {}, description[64] = {};
      usb_->GetDeviceInfo(handle, &type, &id, serial, description, nullptr);
      if (UsbConfigureAndProbe()) {
        Connected = 1;
        return 0;
      }
      usb_->Close(handle);
      UsbHandle = -1;
    }
    LastErrorText = "no USB converter answered the link probe";
  }
  LastError = err::UsbNotAvailable;
  CloseChannel();
  return 1;
}

bool TSynPlcCom::UsbConfigureAndProbe() {
  const d2xx::Handle handle = AsHandle(UsbHandle);
  usb_->ResetDevice(handle);
  uint8_t latency = 0;
  if (usb_->GetLatencyTimer(handle, &latency) == 0) usb_->SetLatencyTimer(handle, 3);
  if (usb_->SetDataCharacteristics != nullptr)
    usb_->SetDataCharacteristics(handle, d2xx::kBits8, d2xx::kStopBits1, d2xx::kParityEven);
  usb_->SetFlowControl(handle, d2xx::kFlowNone, 0, 0);
  if (usb_->SetBaudRate(handle, kUsbBaudRate) != 0) {
    LastError = err::UsbBaudRateFailed;
    return false;
  }
  if (usb_->Purge(handle, d2xx::kPurgeRx | d2xx::kPurgeTx) != 0) {
    LastError = err::UsbPurgeFailed;
    return false;
  }
  // The link status request from station 126; only the size of the answer counts.
  uint8_t probe[6] = {0x10, PlcAddress, 0x7E, 0x69, 0, 0x16};
  probe[4] = static_cast<uint8_t>(probe[1] + probe[2] + probe[3]);
  bool answered = false;
  for (int pass = 0; pass < 2; ++pass) {
    uint32_t written = 0, waiting = 0, read = 0;
    uint8_t answer[6];
    answered = usb_->Write(handle, probe, sizeof probe, &written) == 0 && written == sizeof probe;
    Pause(kProbeWaitMs);
    answered = answered && usb_->GetQueueStatus(handle, &waiting) == 0 && waiting == sizeof answer;
    answered = answered && usb_->Read(handle, answer, sizeof answer, &read) == 0 && read == sizeof answer;
  }
  if (!answered) LastError = err::UsbProbeNoAnswer;
  return answered;
}

bool TSynPlcCom::UsbExchange() {
  if (usb_ == nullptr || UsbHandle == -1) {
    LastError = err::ChannelNotOpen;
    return false;
  }
  const d2xx::Handle handle = AsHandle(UsbHandle);
  const std::size_t frameLength = BuildFrame(service_, requestArea_, requestLength_, usbSend_);
  uint32_t written = 0;
  if (frameLength == 0 || usb_->Write(handle, usbSend_, static_cast<uint32_t>(frameLength), &written) != 0 ||
      written != frameLength) {
    LastError = err::UsbSendFailed;
    return false;
  }
  if (PlcAddress == kBroadcastStation) {
    replyLength_ = 0;
    return true;
  }
  uint32_t previous = 0, received = 0;
  bool settled = false;
  for (int poll = 0; poll < kPolls && !settled; ++poll) {
    Pause(5);
    uint32_t waiting = 0;
    if (usb_->GetQueueStatus(handle, &waiting) != 0) waiting = 0;
    if (waiting != 0 && waiting == previous) {
      // Never more than the receive buffer holds, whatever the queue reports.
      const uint32_t take = waiting < sizeof usbReceive_ ? waiting : static_cast<uint32_t>(sizeof usbReceive_);
      if (usb_->Read(handle, usbReceive_, take, &received) != 0 || received > take) received = 0;
      settled = true;
    }
    previous = waiting;
  }
  if (!settled) {
    LastError = err::UsbNoReply;
    return false;
  }
  const int verdict = ParseReply(usbReceive_, received, OwnAddress, PlcAddress);
  if (verdict >= 0) {
    std::memcpy(replyArea_, usbReceive_ + 7, static_cast<std::size_t>(verdict));
    replyLength_ = verdict;
    return true;
  }
  LastError = verdict == kReplyAccessRefused   ? err::AccessRefused
              : verdict == kReplyRefusedCode3 ? err::RefusedCode3
                                               : err::SerialInvalidReply;
  return false;
}

void TSynPlcCom::CloseUsb() {
  if (usb_ == nullptr) return;
  if (UsbHandle != -1) usb_->Close(AsHandle(UsbHandle));
  UsbHandle = -1;
  usb_ = nullptr;
  d2xx::Release();
}

}  // namespace corvane
