// Schema parts that several schemas use, built once and shared.
#pragma once

#include <map>
#include <string>

#include "platform/tfframework/collectionvalidator.h"
#include "platform/tfframework/schema.h"
#include "platform/tfplugin/value.h"

namespace provider {

using AttributeTypes = std::map<std::string, platform::tfplugin::Type>;
// Each function returns a reference to one shared object that lives until the program ends, so
// callers may hold on to it without copying.
const AttributeTypes& groupSyncObjectTypes();
const AttributeTypes& roleSyncObjectTypes();
// The type passed along when an ACL struct is converted to an object; its keys follow
// ACL::Fields().
const AttributeTypes& aclObjectTypes();
const AttributeTypes& autostopRequirementObjectTypes();
const platform::tfframework::setvalidator::Ptr& weekdaysSetValidator();
const platform::tfframework::SetNestedAttribute& permissionsComputedAttribute();
const platform::tfframework::SetNestedAttribute& permissionsRequiredAttribute();
const platform::tfframework::NestedAttributeObject& nameValueNestedObject();

}  // namespace provider
