// The vorlad_user data source: one existing user, found by ID or user name.
#pragma once

#include <memory>

#include "internal/provider/base.h"
#include "internal/provider/uuid.h"

namespace provider {

// Declares the values kept for one looked-up user, the data source class that serves them, and the
// factory that creates it. Fields pairs the model's members with their attribute names.
struct UserDataSourceModel {
  UUID ID;
  fw::types::String Username;
  fw::types::String Name;
  fw::types::String Email;
  fw::types::Set Roles;  // of text
  fw::types::String LoginType;
  fw::types::Bool Suspended;
  fw::types::String AvatarURL;
  fw::types::Set OrganizationIDs;  // of UUID text
  fw::types::Int64 CreatedAt;
  fw::types::Int64 LastSeenAt;
  fw::types::String ThemePreference;
  static const fw::FieldTable<UserDataSourceModel>& Fields();
};

// Joins the provider's common data source base with the framework interface that adds checks
// across several attributes, so one object answers both kinds of call.
class UserDataSource : public VorladDataSource,
                       public fw::DataSourceWithConfigValidators {
 public:
  void Metadata(const platform::Context& ctx, const fw::MetadataRequest& req,
                fw::MetadataResponse* resp) override;
  void Schema(const platform::Context& ctx, const fw::SchemaRequest& req,
              fw::SchemaResponse* resp) override;
  std::vector<std::shared_ptr<const fw::ConfigValidator>> ConfigValidators(
      const platform::Context& ctx) override;
  void Read(const platform::Context& ctx, const fw::DataSourceReadRequest& req,
            fw::DataSourceReadResponse* resp) override;
};

// The caller owns the returned object and sees it only as the framework's interface.
std::unique_ptr<fw::DataSource> NewUserDataSource();

}  // namespace provider
