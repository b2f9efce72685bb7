/*
 * Formats the version that ICU reports at run time, not the headers' compile-time constant.
 */
#include "text/unicode_library.h"

#include <unicode/uversion.h>

namespace orvane {

std::string unicode_library_version() {
  UVersionInfo version;
  u_getVersion(version);
  char text[U_MAX_VERSION_STRING_LENGTH];
  u_versionToString(version, text);
  return std::string("ICU ") + text;
}

}  // namespace orvane
