/*
 * Maps a file extension to a project kind without regard to letter case, and gives each kind its
 * enumerator's name as text. The order of the tests in KindFromExtension matters, since some kinds
 * match only the whole extension and others only its start.
 */
#include <algorithm>
#include <cctype>

#include "projects/KeloProject.h"

namespace corvane {

// The extension is expected with its leading dot and is compared in upper case: ".zip" gives
// pkZip, ".ZIPX" gives pkUnknown because ZIP must match whole, ".701" gives pkProgram and ".tab2"
// gives pkTab; an empty text gives pkUnknown.
TProjectKind KindFromExtension(const std::string& extension) {
  std::string ext = extension;
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  // rfind from position 0 can only match at the start, so this is a starts-with test.
  const auto startsWith = [&](const char* prefix) { return ext.rfind(prefix, 0) == 0; };
  // The order decides: ".ZIP" and ".PIZ" must match whole, the others by their start.
  if (ext == ".ZIP") return TProjectKind::pkZip;
  if (ext == ".PIZ") return TProjectKind::pkPiz;
  if (startsWith(".70")) return TProjectKind::pkProgram;
  if (startsWith(".TAB")) return TProjectKind::pkTab;
  if (startsWith(".MTB")) return TProjectKind::pkMtb;
  if (startsWith(".MII")) return TProjectKind::pkMii;
  if (startsWith(".MAP")) return TProjectKind::pkMap;
  if (startsWith(".REM")) return TProjectKind::pkRem;
  if (startsWith(".DBX")) return TProjectKind::pkDbx;
  return TProjectKind::pkUnknown;
}

const char* KindName(TProjectKind kind) {
  switch (kind) {
    case TProjectKind::pkUnknown:
      return "pkUnknown";
    case TProjectKind::pkProgram:
      return "pkProgram";
    case TProjectKind::pkZip:
      return "pkZip";
    case TProjectKind::pkPiz:
      return "pkPiz";
    case TProjectKind::pkMtb:
      return "pkMtb";
    case TProjectKind::pkTab:
      return "pkTab";
    case TProjectKind::pkMii:
      return "pkMii";
    case TProjectKind::pkMap:
      return "pkMap";
    case TProjectKind::pkRem:
      return "pkRem";
    case TProjectKind::pkDbx:
      return "pkDbx";
  }
  // Reached only for a value outside the listed enumerators, such as an integer cast to the enum.
  return "pkUnknown";
}

}  // namespace corvane
