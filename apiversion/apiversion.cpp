/*
 * Builds versions without additional majors and prints them in decimal; String leaves
 * additionalMajors out.
 */
#include "apiversion/apiversion.h"

#include "platform/base/format.h"

namespace apiversion {

APIVersion New(int major, int minor) { return APIVersion{major, minor, {}}; }

std::string APIVersion::String() const { return platform::Sprintf("%d.%d", supportedMajor, supportedMinor); }

}  // namespace apiversion
