#pragma once
// Control of the fake D2XX library the USB tests load: simulated converters inside the test process,
// each queueing the answer of a responder to every frame written to it.
#include <cstddef>
#include <cstdint>

extern "C" {

// Answers one frame; returns the reply's length (0: no reply).
typedef std::size_t (*FakeD2xxResponder)(void* context, const uint8_t* frame, std::size_t length,
                                         uint8_t* reply, std::size_t capacity);

void FakeD2xx_Reset(int devices);
// How many bytes a device queues in answer to the link probe (6 unless set).
void FakeD2xx_SetProbeBytes(int device, int bytes);
void FakeD2xx_SetResponder(FakeD2xxResponder responder, void* context);
int FakeD2xx_Closes(int device);
int FakeD2xx_IsOpen(int device);
uint32_t FakeD2xx_BaudRate(int device);
int FakeD2xx_Latency(int device);
// data bits * 100 + stop-bit code * 10 + parity code; -1 when never set.
int FakeD2xx_Characteristics(int device);
int FakeD2xx_Writes(int device);
}
