/*
 * Drives an FTDI serial converter through the D2XX entry points to carry bare frames. Open holds
 * the library and walks the listed devices, keeping the first that passes ConfigureAndProbe. The
 * handle goes into handle_ before the probe, because the probe reads it from there. Send writes a
 * request whole. Receive polls the receive queue until its count stays the same across two polls,
 * then reads that many bytes into receive_. Close gives up the device and the library hold, and
 * the destructor calls it.
 */
#include "protocol/UsbChannel.h"

#include <chrono>
#include <thread>

#include "protocol/ChannelKinds.h"
#include "protocol/D2xxLibrary.h"
#include "protocol/ErrorCodes.h"

namespace corvane {
namespace {

void UsbPause(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

d2xx::Handle AsHandle(intptr_t handle) {
  return reinterpret_cast<d2xx::Handle>(handle);
}

constexpr uint32_t kUsbBaudRate = 921600;
// The probe waits this long after each write before checking the queue. Receive instead polls
// kPolls times at 5 ms, a little over half a second at most.
constexpr int kProbeWaitMs = 500;
constexpr int kPolls = 100;

}  // namespace

UsbChannel::~UsbChannel() {
  ChannelFailure ignored;
  Close(ignored);
}

bool UsbChannel::Open(uint8_t station, ChannelFailure& failure) {
  usb_ = d2xx::Acquire();
  uint32_t devices = 0;
  if (usb_ == nullptr) {
    failure.text = "the D2XX library " + d2xx::LibraryPath() + " or one of its functions is missing";
  } else if (usb_->ListDevices(&devices, nullptr, d2xx::kListNumberOnly) != 0 || devices == 0) {
    failure.text = "no USB converter found";
  } else {
    for (uint32_t index = 0; index < devices; ++index) {
      d2xx::Handle handle = nullptr;
      // A device that will not open is skipped without a text.
      if (usb_->Open(static_cast<int>(index), &handle) != 0) continue;
      handle_ = reinterpret_cast<intptr_t>(handle);
      uint32_t type = 0, id = 0;
      char serial[16] = {}, description[64] = {};
      usb_->GetDeviceInfo(handle, &type, &id, serial, description, nullptr);
      if (ConfigureAndProbe(station, failure)) return true;
      usb_->Close(handle);
      handle_ = -1;
    }
    failure.text = "no USB converter answered the link probe";
  }
  // Whatever code the last probe set is replaced here, so a failed open reports UsbNotAvailable
  // together with the text.
  failure.code = err::UsbNotAvailable;
  return false;
}

bool UsbChannel::ConfigureAndProbe(uint8_t station, ChannelFailure& failure) {
  const d2xx::Handle handle = AsHandle(handle_);
  usb_->ResetDevice(handle);
  uint8_t latency = 0;
  // The latency timer is lowered to 3 only when it could be read.
  if (usb_->GetLatencyTimer(handle, &latency) == 0) usb_->SetLatencyTimer(handle, 3);
  if (usb_->SetDataCharacteristics != nullptr)
    usb_->SetDataCharacteristics(handle, d2xx::kBits8, d2xx::kStopBits1, d2xx::kParityEven);
  usb_->SetFlowControl(handle, d2xx::kFlowNone, 0, 0);
  // Only the baud rate and the purge are checked. A device that fails is passed over, so the open
  // ends with 3012 unless a later device answers.
  if (usb_->SetBaudRate(handle, kUsbBaudRate) != 0) {
    failure.code = err::UsbBaudRateFailed;
    return false;
  }
  if (usb_->Purge(handle, d2xx::kPurgeRx | d2xx::kPurgeTx) != 0) {
    failure.code = err::UsbPurgeFailed;
    return false;
  }
  // The link status request from station 126; only the size of the answer counts.
  uint8_t probe[6] = {0x10, station, 0x7E, 0x69, 0, 0x16};
  // The checksum is the sum of the three bytes after the first, kept mod 256. For station 200 it
  // is 200 + 0x7E + 0x69 = 431, stored as 175.
  probe[4] = static_cast<uint8_t>(probe[1] + probe[2] + probe[3]);
  bool answered = false;
  // Each pass writes the probe again and overwrites answered, so the outcome of the second pass is
  // what is returned.
  for (int pass = 0; pass < 2; ++pass) {
    uint32_t written = 0, waiting = 0, read = 0;
    uint8_t answer[6];
    answered = usb_->Write(handle, probe, sizeof probe, &written) == 0 && written == sizeof probe;
    UsbPause(kProbeWaitMs);
    // An answer of any size other than six bytes counts as no answer.
    answered = answered && usb_->GetQueueStatus(handle, &waiting) == 0 && waiting == sizeof answer;
    answered = answered && usb_->Read(handle, answer, sizeof answer, &read) == 0 && read == sizeof answer;
  }
  if (!answered) failure.code = err::UsbProbeNoAnswer;
  return answered;
}

Carriage UsbChannel::Traits() const {
  return ChannelKindOf(ChannelName::Usb).carriage;
}

bool UsbChannel::Send(std::span<const uint8_t> request, ChannelFailure& failure) {
  if (usb_ == nullptr || handle_ == -1) {
    failure.code = err::ChannelNotOpen;
    return false;
  }
  uint32_t written = 0;
  // The library's write takes a mutable pointer but only reads from it.
  if (usb_->Write(AsHandle(handle_), const_cast<uint8_t*>(request.data()),
                  static_cast<uint32_t>(request.size()), &written) != 0 ||
      written != request.size()) {
    failure.code = err::UsbSendFailed;
    return false;
  }
  return true;
}

bool UsbChannel::Receive(int32_t, std::span<const uint8_t>& received, ChannelFailure& failure) {
  const d2xx::Handle handle = AsHandle(handle_);
  uint32_t previous = 0;
  for (int poll = 0; poll < kPolls; ++poll) {
    UsbPause(5);
    uint32_t waiting = 0;
    if (usb_->GetQueueStatus(handle, &waiting) != 0) waiting = 0;
    // A non-zero count unchanged over two 5 ms polls is taken as the end of the reply. For
    // example, counts 0, 8, 14, 14 read 14 bytes on the fourth poll.
    if (waiting != 0 && waiting == previous) {
      // Never more than the receive buffer holds, whatever the queue reports.
      const uint32_t take = waiting < sizeof receive_ ? waiting : static_cast<uint32_t>(sizeof receive_);
      uint32_t read = 0;
      // A failed read still returns true, with an empty span.
      if (usb_->Read(handle, receive_, take, &read) != 0 || read > take) read = 0;
      received = std::span<const uint8_t>(receive_, read);
      return true;
    }
    previous = waiting;
  }
  failure.code = err::UsbNoReply;
  return false;
}

void UsbChannel::Close(ChannelFailure&) {
  // Without a library hold there is nothing to release, so a second Close (the destructor after an
  // explicit Close) does nothing.
  if (usb_ == nullptr) return;
  if (handle_ != -1) usb_->Close(AsHandle(handle_));
  handle_ = -1;
  usb_ = nullptr;
  d2xx::Release();
}

}  // namespace corvane
