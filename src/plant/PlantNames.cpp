/*
 * Checks and parses the texts a person gives the inventory. The name, site and tag checks all go
 * through CheckLabel and then add their own rules. Every refusal is thrown by Refuse as a
 * PlantError of kind BadInput. ParseReach splits ADDRESS[:PORT], checks both halves and writes the
 * address back in a single plain form. AddressName builds the label that ParseReach's output is
 * later compared against.
 */
#include "plant/PlantNames.h"

#include <arpa/inet.h>

#include <cctype>
#include <charconv>

#include "base/DottedAddress.h"
#include "plant/PlantError.h"

namespace corvane::plant {
namespace {

[[noreturn]] void Refuse(const std::string& message) {
  throw PlantError(PlantErrorKind::BadInput, message);
}

void CheckLabel(const std::string& text, const char* what) {
  if (text.empty()) Refuse(std::string("a ") + what + " cannot be empty");
  // The limit counts bytes, not characters. The message quotes only the first 32 bytes, so an
  // overlong text does not flood it.
  if (text.size() > kNameLengthLimit)
    Refuse(std::string("the ") + what + " \"" + text.substr(0, 32) + "...\" is longer than " +
           std::to_string(kNameLengthLimit) + " bytes");
  // Below 0x20 lie tab, CR and LF, and 0x7f is DEL. Bytes of 0x80 and above, as in UTF-8 text,
  // pass.
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      Refuse(std::string("the ") + what + " \"" + text +
             "\" holds a line break or another control character");
  // Every other whitespace byte was refused as a control character above, so only a plain space
  // can still be caught here.
  if (std::isspace(static_cast<unsigned char>(text.front())) ||
      std::isspace(static_cast<unsigned char>(text.back())))
    Refuse(std::string("the ") + what + " \"" + text + "\" begins or ends with a space");
}

}  // namespace

void CheckName(const std::string& name) {
  CheckLabel(name, "controller name");
}

void CheckSite(const std::string& site) {
  // An empty site matches the schema's default of '' and so stands for no site.
  if (!site.empty()) CheckLabel(site, "site");
}

void CheckTag(const std::string& tag) {
  CheckLabel(tag, "tag");
  if (tag.find(';') != std::string::npos)
    Refuse("the tag \"" + tag + "\" holds a \";\", which separates tags");
}

void CheckVariableName(const std::string& name) {
  // With this rule "_PASS1" passes, while "1PASS" and "" are refused.
  bool ok = !name.empty() && !std::isdigit(static_cast<unsigned char>(name[0]));
  for (const char c : name) ok = ok && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
  if (!ok) Refuse("\"" + name + "\" is not the name of an environment variable");
}

ControllerReach ParseReach(const std::string& text, int defaultPort) {
  ControllerReach reach;
  reach.port = defaultPort;
  std::string address = text;
  if (const std::size_t colon = text.find(':'); colon != std::string::npos) {
    address = text.substr(0, colon);
    const std::string port = text.substr(colon + 1);
    int value = 0;
    // from_chars reads a leading "-", so "-1" parses to -1, which the range check then refuses.
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (port.empty() || error != std::errc() || end != port.data() + port.size() || value < 1 ||
        value > 65535)
      Refuse("\"" + text + "\" has no port of 1 to 65535 after the \":\"");
    reach.port = value;
  }
  const auto parsed = ParseDottedAddress(address);
  if (!parsed) Refuse("\"" + address + "\" is no address of four decimal numbers (such as 192.168.0.10)");
  // Whatever spelling DottedAddress accepts, the address is written back in inet_ntop's dotted
  // form, so two spellings of one address compare equal as text.
  char plain[INET_ADDRSTRLEN] = {};
  const in_addr in{*parsed};
  inet_ntop(AF_INET, &in, plain, sizeof plain);
  reach.address = plain;
  return reach;
}

std::string AddressName(const ControllerReach& reach) {
  std::string name = reach.address + ":" + std::to_string(reach.port);
  if (!reach.channel.empty()) name += " (" + reach.channel + ")";
  return name;
}

}  // namespace corvane::plant
