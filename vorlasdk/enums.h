// Text enumerations of the workspace records and their complete sets of
// wire values. The types are plain text because the server may send a value
// this client does not know; the sets say which values are known.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace vorlasdk {

using WorkspaceAppHealth = std::string;
inline constexpr std::string_view kWorkspaceAppHealthDisabled = "disabled";
inline constexpr std::string_view kWorkspaceAppHealthInitializing = "initializing";
inline constexpr std::string_view kWorkspaceAppHealthHealthy = "healthy";
inline constexpr std::string_view kWorkspaceAppHealthUnhealthy = "unhealthy";

using WorkspaceAppSharingLevel = std::string;
inline constexpr std::string_view kWorkspaceAppSharingLevelOwner = "owner";
inline constexpr std::string_view kWorkspaceAppSharingLevelAuthenticated = "authenticated";
inline constexpr std::string_view kWorkspaceAppSharingLevelPublic = "public";

using WorkspaceAppOpenIn = std::string;
inline constexpr std::string_view kWorkspaceAppOpenInSlimWindow = "slim-window";
inline constexpr std::string_view kWorkspaceAppOpenInTab = "tab";

using WorkspaceTransition = std::string;
inline constexpr std::string_view kWorkspaceTransitionStart = "start";
inline constexpr std::string_view kWorkspaceTransitionStop = "stop";
inline constexpr std::string_view kWorkspaceTransitionDelete = "delete";

// The complete value sets, built once and never changed.
const std::set<std::string, std::less<>>& WorkspaceAppHealths();
const std::set<std::string, std::less<>>& WorkspaceAppSharingLevels();
const std::set<std::string, std::less<>>& WorkspaceAppOpenIns();

// How a transition is spoken of while under way ("Starting") and once done
// ("Started").
struct TransitionWords {
  std::string_view in_progress;
  std::string_view done;
};
// The words of a known transition; nullopt for any other text.
std::optional<TransitionWords> WordsOfTransition(std::string_view transition);

}  // namespace vorlasdk
