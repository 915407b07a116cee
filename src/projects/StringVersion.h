// Version numbers as text, and the versions of files and of the running system.
#pragma once

#include <cstdint>
#include <string>

namespace corvane {

// High and low 16 bits joined by a point: "%d.%d", or "%X.%X" when hexadecimal.
std::string IntVersionToText(std::uint32_t version, bool hexadecimal);

// "major.minor.release.build" for our own running executable (the version compiled in);
// empty for every other file, which carries no version record here.
std::string FileVersionText(const std::string& path);

// Major and minor version of the running kernel.
void WindowsVersion(std::uint32_t& major, std::uint32_t& minor);

}  // namespace corvane
