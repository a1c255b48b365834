// The claim mapping attributes (claim value -> list of organization or
// group UUIDs) of the organization and the organization sync settings
// resources, as the server takes and gives them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/uuid.h"
#include "platform/tfframework/path.h"
#include "platform/tfframework/types.h"

namespace provider {

namespace fw = platform::tfframework;

// A claim mapping attribute (map of lists of UUID) as the server takes it:
// present even when empty, without the claim values whose list is empty.
fw::Diagnostics claimMappingToServer(const fw::types::Map& attr,
                                     std::map<std::string, std::vector<platform::UUID>>* out);

// The server's claim mapping as the attribute shows it, given the prior
// value: a claim value the prior value holds with an empty list stays (the
// server never stores one), and a list naming the same UUIDs keeps the
// prior spelling, so an applied configuration reads back unchanged.
fw::types::Map claimMappingFromServer(const std::optional<std::map<std::string, std::vector<platform::UUID>>>& server,
                                      const fw::types::Map& prior);

}  // namespace provider
