// A stand-in for the FTDI D2XX library, built only for the tests: the fourteen entry points the USB
// channel looks up, over converters simulated inside the test process. Declared here from the calls
// the channel makes; nothing of the real library is used.
#include "FakeD2xx.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// One simulated converter; its fields are what the FakeD2xx_ query functions report to the tests,
// and queue holds the bytes that FT_Read hands out next.
struct Device {
  // This is the number of bytes queued in reply to a probe frame. FT_Write treats a negative value
  // as 0, so a device can be made to answer the probe with nothing.
  int probeBytes = 6;
  bool open = false;
  // Each successful FT_Close adds one, and reopening keeps the count; only FakeD2xx_Reset sets it
  // back to zero.
  int closes = 0;
  int writes = 0;
  uint32_t baud = 0;
  // Stays -1 until FT_SetDataCharacteristics stores its packed value here.
  int characteristics = -1;
  uint8_t latency = 16;
  std::vector<uint8_t> queue;
};

// Every entry point holds this mutex for its whole body, so the channel's calls and the test's
// queries never see a device half updated.
std::mutex gMutex;
// The position in this vector is the device number passed to FT_Open. The handle given out is that
// position plus one, so a null handle never names a device.
std::vector<Device> gDevices;
// Shared by all devices: when set, every write that is not a probe is answered by this function,
// with gContext as its first argument.
FakeD2xxResponder gResponder = nullptr;
void* gContext = nullptr;

// The status values the FT_ entry points return; 0 means success, and the channel is never given
// any other value.
constexpr uint32_t kOk = 0;
constexpr uint32_t kInvalidHandle = 1;
constexpr uint32_t kDeviceNotFound = 2;

// Turns a handle back into its device: handle 1 is device 0. A null handle, an out-of-range handle
// and the handle of a closed device all give null, so every FT_ call after FT_Close fails with
// kInvalidHandle.
Device* Find(void* handle) {
  const auto index = reinterpret_cast<std::intptr_t>(handle) - 1;
  if (index < 0 || index >= static_cast<std::intptr_t>(gDevices.size()) || !gDevices[index].open)
    return nullptr;
  return &gDevices[static_cast<std::size_t>(index)];
}

// A bounds-checked lookup by device number for FT_Open and the test queries; unlike Find, it does
// not need the device to be open.
Device* At(int device) {
  return device >= 0 && device < static_cast<int>(gDevices.size())
             ? &gDevices[static_cast<std::size_t>(device)]
             : nullptr;
}

}  // namespace

extern "C" {

// Replaces every device with fresh default ones, so a handle kept from before now names a closed
// device or none, and its calls fail.
void FakeD2xx_Reset(int devices) {
  std::lock_guard<std::mutex> guard(gMutex);
  gDevices.assign(static_cast<std::size_t>(devices), Device{});
}

// A device number outside the current set is ignored without any error.
void FakeD2xx_SetProbeBytes(int device, int bytes) {
  std::lock_guard<std::mutex> guard(gMutex);
  if (Device* d = At(device)) d->probeBytes = bytes;
}

// Replaces the responder for all devices at once; passing null makes writes that are not probes
// queue nothing.
void FakeD2xx_SetResponder(FakeD2xxResponder responder, void* context) {
  std::lock_guard<std::mutex> guard(gMutex);
  gResponder = responder;
  gContext = context;
}

// For a device number outside the current set, these queries return -1, or 0 for IsOpen and
// BaudRate.
int FakeD2xx_Closes(int device) {
  std::lock_guard<std::mutex> guard(gMutex);
  return At(device) ? At(device)->closes : -1;
}
int FakeD2xx_IsOpen(int device) {
  std::lock_guard<std::mutex> guard(gMutex);
  return At(device) && At(device)->open ? 1 : 0;
}
uint32_t FakeD2xx_BaudRate(int device) {
  std::lock_guard<std::mutex> guard(gMutex);
  return At(device) ? At(device)->baud : 0;
}
int FakeD2xx_Latency(int device) {
  std::lock_guard<std::mutex> guard(gMutex);
  return At(device) ? At(device)->latency : -1;
}
int FakeD2xx_Characteristics(int device) {
  std::lock_guard<std::mutex> guard(gMutex);
  return At(device) ? At(device)->characteristics : -1;
}
int FakeD2xx_Writes(int device) {
  std::lock_guard<std::mutex> guard(gMutex);
  return At(device) ? At(device)->writes : -1;
}

// Only a count request is answered: the high bit of flags must be set and the first pointer must
// not be null. The count includes devices whether open or not; any other request gives
// kDeviceNotFound.
uint32_t FT_ListDevices(void* countOrIndex, void*, uint32_t flags) {
  std::lock_guard<std::mutex> guard(gMutex);
  if ((flags & 0x80000000u) == 0 || countOrIndex == nullptr) return kDeviceNotFound;
  *static_cast<uint32_t*>(countOrIndex) = static_cast<uint32_t>(gDevices.size());
  return kOk;
}

// Fails for an unknown device and for one that is already open, so a second opener has to move on
// to another device. Clearing the queue drops any bytes left from an earlier session.
uint32_t FT_Open(int device, void** handle) {
  std::lock_guard<std::mutex> guard(gMutex);
  Device* d = At(device);
  if (d == nullptr || d->open) return kDeviceNotFound;
  d->open = true;
  d->queue.clear();
  *handle = reinterpret_cast<void*>(static_cast<std::intptr_t>(device) + 1);
  return kOk;
}

// A second close on the same handle fails, because Find ignores closed devices; so the close count
// rises only once per open.
uint32_t FT_Close(void* handle) {
  std::lock_guard<std::mutex> guard(gMutex);
  Device* d = Find(handle);
  if (d == nullptr) return kInvalidHandle;
  d->open = false;
  ++d->closes;
  return kOk;
}

// Only the handle is checked; no state of the device changes.
uint32_t FT_ResetDevice(void* handle) {
  std::lock_guard<std::mutex> guard(gMutex);
  return Find(handle) ? kOk : kInvalidHandle;
}

uint32_t FT_SetBaudRate(void* handle, uint32_t baud) {
  std::lock_guard<std::mutex> guard(gMutex);
  Device* d = Find(handle);
  if (d == nullptr) return kInvalidHandle;
  d->baud = baud;
  return kOk;
}

// The flow-control arguments are discarded, so the tests cannot observe them.
uint32_t FT_SetFlowControl(void* handle, uint16_t, uint8_t, uint8_t) {
  std::lock_guard<std::mutex> guard(gMutex);
  return Find(handle) ? kOk : kInvalidHandle;
}

// Empties the receive queue whatever the purge mask asks for.
uint32_t FT_Purge(void* handle, uint32_t) {
  std::lock_guard<std::mutex> guard(gMutex);
  Device* d = Find(handle);
  if (d == nullptr) return kInvalidHandle;
  d->queue.clear();
  return kOk;
}

// Always reports the full length as written. A six-byte frame matching the probe pattern is
// answered with probeBytes filler bytes; every other frame goes to the responder, whose reply is
// appended to the queue.
uint32_t FT_Write(void* handle, void* data, uint32_t length, uint32_t* written) {
  std::lock_guard<std::mutex> guard(gMutex);
  Device* d = Find(handle);
  if (d == nullptr) return kInvalidHandle;
  ++d->writes;
  const auto* frame = static_cast<const uint8_t*>(data);
  *written = length;
  // The probe test comes before the responder, so probe frames never reach the responder.
  const bool probe = length == 6 && frame[0] == 0x10 && frame[2] == 0x7E && frame[3] == 0x69;
  if (probe) {
    // With the default of 6, a probe queues six bytes; after FakeD2xx_SetProbeBytes(0, 5) it
    // queues five, and with 0 or less it queues none.
    d->queue.insert(d->queue.end(), static_cast<std::size_t>(std::max(0, d->probeBytes)), 0xE5);
    return kOk;
  }
  if (gResponder != nullptr) {
    uint8_t reply[512];
    const std::size_t n = gResponder(gContext, frame, length, reply, sizeof reply);
    // std::min keeps the copy inside the 512-byte buffer even if the responder reports a larger
    // length.
    d->queue.insert(d->queue.end(), reply, reply + std::min(n, sizeof reply));
  }
  return kOk;
}

// Returns at once with whatever is queued, up to length bytes and possibly none, and removes those
// bytes from the front of the queue. It never waits for data to arrive.
uint32_t FT_Read(void* handle, void* data, uint32_t length, uint32_t* read) {
  std::lock_guard<std::mutex> guard(gMutex);
  Device* d = Find(handle);
  if (d == nullptr) return kInvalidHandle;
  const std::size_t n = std::min<std::size_t>(length, d->queue.size());
  std::memcpy(data, d->queue.data(), n);
  d->queue.erase(d->queue.begin(), d->queue.begin() + static_cast<std::ptrdiff_t>(n));
  *read = static_cast<uint32_t>(n);
  return kOk;
}

// Reports exactly the number of bytes an FT_Read of unlimited length would return now.
uint32_t FT_GetQueueStatus(void* handle, uint32_t* waiting) {
  std::lock_guard<std::mutex> guard(gMutex);
  Device* d = Find(handle);
  if (d == nullptr) return kInvalidHandle;
  *waiting = static_cast<uint32_t>(d->queue.size());
  return kOk;
}

// Gives the same fixed values for every open device; any output pointer may be null and is then
// skipped.
uint32_t FT_GetDeviceInfo(void* handle, uint32_t* type, uint32_t* id, char* serial, char* description,
                          void*) {
  std::lock_guard<std::mutex> guard(gMutex);
  if (Find(handle) == nullptr) return kInvalidHandle;
  if (type) *type = 5;
  if (id) *id = 0x04036001;
  if (serial) std::strcpy(serial, "FAKE0001");
  if (description) std::strcpy(description, "Fake converter");
  return kOk;
}

uint32_t FT_GetLatencyTimer(void* handle, uint8_t* ms) {
  std::lock_guard<std::mutex> guard(gMutex);
  Device* d = Find(handle);
  if (d == nullptr) return kInvalidHandle;
  *ms = d->latency;
  return kOk;
}

// Stores any value without a range check; FakeD2xx_Latency reads it back.
uint32_t FT_SetLatencyTimer(void* handle, uint8_t ms) {
  std::lock_guard<std::mutex> guard(gMutex);
  Device* d = Find(handle);
  if (d == nullptr) return kInvalidHandle;
  d->latency = ms;
  return kOk;
}

// Packs the three arguments as decimal digits: 8 bits, stop-bit code 0 and parity code 2 give
// 8*100 + 0*10 + 2 = 802.
uint32_t FT_SetDataCharacteristics(void* handle, uint8_t bits, uint8_t stopBits, uint8_t parity) {
  std::lock_guard<std::mutex> guard(gMutex);
  Device* d = Find(handle);
  if (d == nullptr) return kInvalidHandle;
  d->characteristics = bits * 100 + stopBits * 10 + parity;
  return kOk;
}
}
