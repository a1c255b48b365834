// Test support: option groups made in one line.
#pragma once

#include <memory>
#include <string>

#include "tolvan/option.h"

namespace tolvan {

// Fills the group while it is still mutable and hands it out as const. The key becomes its YAML
// key, and without a parent it stands at the top level.
inline std::shared_ptr<const Group> MakeGroup(std::string name, std::string key,
                                              std::shared_ptr<const Group> parent = nullptr,
                                              std::string description = "") {
  auto g = std::make_shared<Group>();
  g->parent = std::move(parent);
  g->name = std::move(name);
  g->yaml = std::move(key);
  g->description = std::move(description);
  return g;
}

}  // namespace tolvan
