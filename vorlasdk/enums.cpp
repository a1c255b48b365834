/*
 * Holds the known wire values as sets and the wording of each transition as a map, all built from
 * the constants in the header. A new constant must also be added to its table here, or lookups
 * will treat it as unknown.
 */
#include "vorlasdk/enums.h"

#include <map>

namespace vorlasdk {
namespace {

using ValueSet = std::set<std::string, std::less<>>;

// Copies each view into a string the set owns; emplace is needed because that conversion is
// explicit.
ValueSet SetOf(std::initializer_list<std::string_view> values) {
  ValueSet s;
  for (std::string_view v : values) s.emplace(v);
  return s;
}

}  // namespace

// Function-local statics: built once, on first use, safe from any thread
// and from other files' static initialisers; never changed afterwards.
const ValueSet& WorkspaceAppHealths() {
  static const ValueSet s = SetOf({kWorkspaceAppHealthDisabled, kWorkspaceAppHealthInitializing,
                                   kWorkspaceAppHealthHealthy, kWorkspaceAppHealthUnhealthy});
  return s;
}

const ValueSet& WorkspaceAppSharingLevels() {
  static const ValueSet s = SetOf(
      {kWorkspaceAppSharingLevelOwner, kWorkspaceAppSharingLevelAuthenticated, kWorkspaceAppSharingLevelPublic});
  return s;
}

const ValueSet& WorkspaceAppOpenIns() {
  static const ValueSet s = SetOf({kWorkspaceAppOpenInSlimWindow, kWorkspaceAppOpenInTab});
  return s;
}

std::optional<TransitionWords> WordsOfTransition(std::string_view transition) {
  // Keys and words are views of string literals, so they stay valid for the whole program, also in
  // the copy returned.
  static const std::map<std::string_view, TransitionWords, std::less<>> words{
      {kWorkspaceTransitionStart, {"Starting", "Started"}},
      {kWorkspaceTransitionStop, {"Stopping", "Stopped"}},
      {kWorkspaceTransitionDelete, {"Deleting", "Deleted"}},
  };
  auto it = words.find(transition);
  if (it == words.end()) return std::nullopt;
  return it->second;
}

}  // namespace vorlasdk
