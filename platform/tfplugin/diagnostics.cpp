/*
 * Collects errors and warnings in one list, in the order they were added, and can fold the errors
 * into a single Error. The add helpers differ only in severity and in whether an attribute path is
 * attached.
 */
#include "platform/tfplugin/diagnostics.h"

namespace platform::tfplugin {

bool Diagnostics::HasError() const {
  // Warnings alone, or an empty list, give false.
  for (const auto& d : list_)
    if (d.severity == Severity::kError) return true;
  return false;
}

void Diagnostics::AddError(std::string summary, std::string detail) {
  list_.push_back(Diagnostic{Severity::kError, std::move(summary), std::move(detail), std::nullopt});
}

void Diagnostics::AddWarning(std::string summary, std::string detail) {
  list_.push_back(Diagnostic{Severity::kWarning, std::move(summary), std::move(detail), std::nullopt});
}

void Diagnostics::AddAttributeError(AttributePath path, std::string summary, std::string detail) {
  list_.push_back(Diagnostic{Severity::kError, std::move(summary), std::move(detail), std::move(path)});
}

void Diagnostics::AddAttributeWarning(AttributePath path, std::string summary, std::string detail) {
  list_.push_back(Diagnostic{Severity::kWarning, std::move(summary), std::move(detail), std::move(path)});
}

void Diagnostics::Append(const Diagnostics& other) {
  list_.insert(list_.end(), other.list_.begin(), other.list_.end());
}

Error Diagnostics::ToError() const {
  std::vector<Error> errs;
  for (const auto& d : list_) {
    if (d.severity != Severity::kError) continue;
    // With path P, summary "Failed" and detail "half done" the text becomes "P: Failed: half
    // done"; with no path and no detail it is just "Failed".
    std::string text = d.attribute ? d.attribute->String() + ": " : "";
    text += d.summary;
    if (!d.detail.empty()) text += ": " + d.detail;
    errs.push_back(New(text));
  }
  return Join(errs);
}

}  // namespace platform::tfplugin
