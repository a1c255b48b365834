// The version of an API: a major and a minor number, printed "major.minor".
#pragma once

#include <string>
#include <vector>

namespace apiversion {

struct APIVersion {
  int supportedMajor = 0;
  int supportedMinor = 0;
  // Further majors a side accepts besides supportedMajor.
  std::vector<int> additionalMajors;

  std::string String() const;
};

APIVersion New(int major, int minor);

}  // namespace apiversion
