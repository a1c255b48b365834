// Diagnostics: the errors and warnings a provider hands back to Terraform,
// each with a summary, a detail and optionally the attribute it is about.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/tfplugin/value.h"

namespace platform::tfplugin {

enum class Severity { kError, kWarning };

struct Diagnostic {
  Severity severity = Severity::kError;
  std::string summary;
  std::string detail;
  // Terraform points at this attribute of the configuration when it is set.
  std::optional<AttributePath> attribute;

  friend bool operator==(const Diagnostic& a, const Diagnostic& b) = default;
};

class Diagnostics {
 public:
  bool HasError() const;
  bool empty() const { return list_.empty(); }
  size_t size() const { return list_.size(); }

  void Add(Diagnostic d) { list_.push_back(std::move(d)); }
  void AddError(std::string summary, std::string detail);
  void AddWarning(std::string summary, std::string detail);
  void AddAttributeError(AttributePath path, std::string summary, std::string detail);
  void AddAttributeWarning(AttributePath path, std::string summary, std::string detail);
  // Appends every diagnostic of `other`.
  void Append(const Diagnostics& other);

  const std::vector<Diagnostic>& list() const { return list_; }
  std::vector<Diagnostic>::const_iterator begin() const { return list_.begin(); }
  std::vector<Diagnostic>::const_iterator end() const { return list_.end(); }

  // The errors as one Error ("summary: detail" lines); no error when none.
  Error ToError() const;

 private:
  std::vector<Diagnostic> list_;
};

}  // namespace platform::tfplugin
