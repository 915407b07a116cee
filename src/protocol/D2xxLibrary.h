#pragma once
// The FTDI D2XX library, loaded at run time by the first USB open and shared by the whole process.
// Only the entry points the USB channel calls are declared, from their names and the calls it makes;
// every call succeeds when it returns 0.
#include <cstdint>
#include <string>

namespace corvane::d2xx {

using Status = uint32_t;
using Handle = void*;

inline constexpr uint32_t kListNumberOnly = 0x80000000;
inline constexpr uint8_t kBits8 = 8;
inline constexpr uint8_t kStopBits1 = 0;
inline constexpr uint8_t kParityEven = 2;
inline constexpr uint16_t kFlowNone = 0x0000;
inline constexpr uint32_t kPurgeRx = 1;
inline constexpr uint32_t kPurgeTx = 2;

struct EntryPoints {
  Status (*ListDevices)(void* countOrIndex, void* buffer, uint32_t flags) = nullptr;
  Status (*Open)(int device, Handle* handle) = nullptr;
  Status (*Close)(Handle handle) = nullptr;
  Status (*ResetDevice)(Handle handle) = nullptr;
  Status (*SetBaudRate)(Handle handle, uint32_t baud) = nullptr;
  Status (*SetFlowControl)(Handle handle, uint16_t flow, uint8_t xon, uint8_t xoff) = nullptr;
  Status (*Purge)(Handle handle, uint32_t mask) = nullptr;
  Status (*Write)(Handle handle, void* data, uint32_t length, uint32_t* written) = nullptr;
  Status (*Read)(Handle handle, void* data, uint32_t length, uint32_t* read) = nullptr;
  Status (*GetQueueStatus)(Handle handle, uint32_t* waiting) = nullptr;
  Status (*GetDeviceInfo)(Handle handle, uint32_t* type, uint32_t* id, char* serial, char* description,
                          void* reserved) = nullptr;
  Status (*GetLatencyTimer)(Handle handle, uint8_t* ms) = nullptr;
  Status (*SetLatencyTimer)(Handle handle, uint8_t ms) = nullptr;
  // The one entry point a library may lack: without it the line keeps the device's framing.
  Status (*SetDataCharacteristics)(Handle handle, uint8_t bits, uint8_t stopBits, uint8_t parity) = nullptr;
};

// Where the library is looked for; "libftd2xx.so" (the loader's search path) unless set.
void SetLibraryPath(const std::string& path);
std::string LibraryPath();

// Loads the library on the first call and takes one hold on it. Null when the library or one of
// its first thirteen entry points is missing.
const EntryPoints* Acquire();
// Gives one hold back; the library is unloaded when the last hold goes, so one object's close never
// pulls the entry points from under another object's open channel.
void Release();

}  // namespace corvane::d2xx
