// Template variable values gathered on the client's side: from the
// variable-definition files of a template directory (HCL and JSON), an
// optional YAML file of values and name=value texts, merged by name (the
// later source wins) and sorted by name in byte order.
//
//   ASSIGN_OR_RETURN(auto files, vorlasdk::DiscoverVarsFiles(dir));
//   ASSIGN_OR_RETURN(auto values, vorlasdk::ParseUserVariableValues(files, "", {}));
//
// Every value is a text: numbers keep their exact text when they are
// integers or decimals that read back unchanged; lists of strings become
// compact JSON arrays.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "vorlasdk/record.h"
#include "vorlasdk/templateversions.h"  // VariableValue

namespace vorlasdk {

// The variable-definition files directly in `work_dir`, weakest first:
// "terraform.tfvars", "terraform.tfvars.json", then the entries ending in
// ".auto.tfvars" or ".auto.tfvars.json" in lexical order.
platform::Result<std::vector<std::string>> DiscoverVarsFiles(const std::string& work_dir);

// The values of `vars_files` (in order), of the YAML `variables_file` (empty
// for none) and of the name=value `command_line` texts, merged: a later value
// of a name replaces an earlier one. Any failure ends the whole gathering.
platform::Result<std::vector<VariableValue>> ParseUserVariableValues(const std::vector<std::string>& vars_files,
                                                                     const std::string& variables_file,
                                                                     const std::vector<std::string>& command_line);

// The steps behind ParseUserVariableValues.
platform::Result<std::vector<VariableValue>> parseVariableValuesFromVarsFiles(const std::vector<std::string>& paths);
platform::Result<std::vector<VariableValue>> parseVariableValuesFromHCL(std::string_view content);
platform::Result<std::vector<VariableValue>> parseVariableValuesFromJSON(std::string_view content);
std::vector<VariableValue> convertMapIntoVariableValues(const std::map<std::string, std::string>& m);
platform::Result<std::vector<VariableValue>> parseVariableValuesFromFile(const std::string& variables_file);
platform::Result<std::map<std::string, std::string>> createVariablesMapFromFile(const std::string& variables_file);
platform::Result<std::vector<VariableValue>> parseVariableValuesFromCommandLine(const std::vector<std::string>& texts);
std::vector<VariableValue> combineVariableValues(std::initializer_list<std::vector<VariableValue>> lists);

}  // namespace vorlasdk
