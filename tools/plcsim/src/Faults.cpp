/*
 * Maps discovery faults to their names and back through one table, so both directions use the same
 * spellings. A fault missing from the table prints as "none", and an unknown name is refused with
 * the output left untouched.
 */
#include "plcsim/Faults.h"

namespace plcsim {
namespace {

struct Named {
  DiscoveryFault fault;
  const char* name;
};
constexpr Named kNames[] = {
    {DiscoveryFault::None, "none"},
    {DiscoveryFault::SixBytes, "sixBytes"},
    {DiscoveryFault::WrongStart, "wrongStart"},
    {DiscoveryFault::WrongEnd, "wrongEnd"},
    {DiscoveryFault::FrameTooLong, "frameTooLong"},
    {DiscoveryFault::TextsTooLong, "textsTooLong"},
    {DiscoveryFault::TrailingBlanks, "trailingBlanks"},
    {DiscoveryFault::LongFirstText, "longFirstText"},
};

}  // namespace

const char* DiscoveryFaultName(DiscoveryFault fault) {
  for (const Named& n : kNames) {
    if (n.fault == fault) return n.name;
  }
  return "none";
}

bool DiscoveryFaultFromName(const std::string& name, DiscoveryFault& fault) {
  for (const Named& n : kNames) {
    if (name == n.name) {
      fault = n.fault;
      return true;
    }
  }
  return false;
}

}  // namespace plcsim
