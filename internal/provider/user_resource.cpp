// The vorlad_user resource: one user account of the server, with its login
// name, display name, e-mail address, site roles, login type, optional
// password and suspension.
#include <memory>
#include <string>
#include <vector>

#include "internal/provider/not_found.h"
#include "internal/provider/provider_data.h"
#include "internal/provider/resources.h"
#include "internal/provider/uuid.h"
#include "internal/vorlasdkvalidator/validator.h"
#include "platform/base/format.h"
#include "platform/tfframework/collectionvalidator.h"
#include "platform/tfframework/planmodifiers.h"
#include "platform/tfframework/stringvalidator.h"
#include "platform/tfplugin/log.h"

namespace provider {

namespace {

// Manages one user account through the create, read, update, delete and import calls of Terraform.
// The server splits an account over several calls, so Create and Update work in steps: the
// profile, then the roles, then the suspension, with Update setting the password before the last
// of these. State is saved from the plan once all steps succeed, while Read rebuilds it from the
// server's record. An e-mail address cannot change in place, so ModifyPlan warns of it and Update
// refuses it. The password is never read back; state keeps what the configuration gave.
struct UserResourceModel {
  UUID ID;
  fw::types::String Username;
  fw::types::String Name;
  fw::types::String Email;
  fw::types::Set Roles;  // of text
  fw::types::String LoginType;
  fw::types::String Password;
  fw::types::Bool Suspended;
  static const fw::FieldTable<UserResourceModel>& Fields();
};

// Keeps no state between calls: each method takes its input from the request and reaches the
// server through data()->Client. The extra bases add import by ID or user name and the look at a
// finished plan.
class UserResource : public VorladResource, public fw::ResourceWithImportState, public fw::ResourceWithModifyPlan {
 public:
  void Metadata(const platform::Context& ctx, const fw::MetadataRequest& req, fw::MetadataResponse* resp) override;
  void Schema(const platform::Context& ctx, const fw::SchemaRequest& req, fw::SchemaResponse* resp) override;
  void Create(const platform::Context& ctx, const fw::CreateRequest& req, fw::CreateResponse* resp) override;
  void Read(const platform::Context& ctx, const fw::ReadRequest& req, fw::ReadResponse* resp) override;
  void Update(const platform::Context& ctx, const fw::UpdateRequest& req, fw::UpdateResponse* resp) override;
  void Delete(const platform::Context& ctx, const fw::DeleteRequest& req, fw::DeleteResponse* resp) override;
  void ImportState(const platform::Context& ctx, const fw::ImportStateRequest& req,
                   fw::ImportStateResponse* resp) override;
  // Refuses a change of the e-mail address, which the server offers no call
  // to make.
  void ModifyPlan(const platform::Context& ctx, const fw::ModifyPlanRequest& req,
                  fw::ModifyPlanResponse* resp) override;
};

}  // namespace

namespace tf = platform::tfplugin;
using fw::types::String;

namespace {

// An absent role list becomes an empty set. That equals the schema's default for roles, so a user
// without roles shows no difference against a configuration that leaves the attribute out.
fw::types::Set RoleNames(const vorlasdk::User& u) {
  std::vector<tf::Value> names;
  if (u.Roles) {
    for (const vorlasdk::SlimRole& r : *u.Roles) names.push_back(tf::Value::String(r.Name));
  }
  return fw::types::SetValue(tf::Type::String(), std::move(names));
}

// The model as the server's record shows it; id and password are kept.
void FillFromUser(const vorlasdk::User& u, UserResourceModel* m) {
  // Read calls this to refresh the state, and Create calls it to record a half-finished user. A
  // new attribute that the server reports has to be copied here, or changes made outside Terraform
  // go unnoticed.
  m->Email = fw::types::StringValue(u.Reduced.Email);
  m->Name = fw::types::StringValue(u.Reduced.Name);
  m->Username = fw::types::StringValue(u.Reduced.Minimal.Username);
  m->Roles = RoleNames(u);
  m->LoginType = fw::types::StringValue(u.Reduced.LoginType);
  // Any status other than suspended counts as false, which agrees with the schema's default.
  m->Suspended = fw::types::BoolValue(u.Reduced.Status == vorlasdk::kUserStatusSuspended);
}

// The list may be absent as well as empty. Create takes the first entry of it, so that access is
// valid only after this returns true.
bool HasOrganizations(const vorlasdk::User& u) { return u.OrganizationIDs && !u.OrganizationIDs->empty(); }

// The name the profile gets: the configured one, else the user name. A
// configured empty text is sent as it is, since the plan already promises it.
std::string ChooseName(const UserResourceModel& m) {
  // With the user name "ann", an unknown or null name gives "ann", a configured "Ann B" gives "Ann
  // B", and a configured empty text stays empty.
  if (m.Name.IsKnown()) return m.Name.ValueString();
  return m.Username.ValueString();
}

}  // namespace

// The keys are the eight attribute names of Schema. Both lists and the struct have to change
// together.
const fw::FieldTable<UserResourceModel>& UserResourceModel::Fields() {
  static const fw::FieldTable<UserResourceModel> t{
      {"id", &UserResourceModel::ID},
      {"username", &UserResourceModel::Username},
      {"name", &UserResourceModel::Name},
      {"email", &UserResourceModel::Email},
      {"roles", &UserResourceModel::Roles},
      {"login_type", &UserResourceModel::LoginType},
      {"password", &UserResourceModel::Password},
      {"suspended", &UserResourceModel::Suspended},
  };
  return t;
}

// Other code gets the class only here, because it has internal linkage; the caller owns the
// result.
std::unique_ptr<fw::Resource> NewUserResource() { return std::make_unique<UserResource>(); }

// This is the same type name that the data source uses. Terraform keeps resources and data sources
// apart, so the two do not clash.
void UserResource::Metadata(const platform::Context&, const fw::MetadataRequest& req, fw::MetadataResponse* resp) {
  resp->type_name = req.provider_type_name + "_user";
}

// The defaults give roles, login type and suspension a known value in each plan, so the other
// methods need not treat them as unset. Leaving roles out therefore means "no roles", and an
// update takes away roles granted elsewhere. The plan modifier on id carries the stored ID into
// the plan of an update, where Update needs it for its lookup. The e-mail address has no replace
// modifier; its changes are dealt with in ModifyPlan and Update.
void UserResource::Schema(const platform::Context&, const fw::SchemaRequest&, fw::SchemaResponse* resp) {
  resp->schema = fw::Schema{
      .markdown_description = "A user on the Vorla deployment.",
      .attributes = {
          {"id", fw::StringAttribute{.markdown_description = "User ID",
                                     .computed = true,
                                     .custom_type = UUIDType(),
                                     .plan_modifiers = {fw::planmodifiers::UseStateForUnknown<String>()}}},
          {"username", fw::StringAttribute{.markdown_description = "Username of the user.",
                                           .required = true,
                                           .validators = {vorlasdkvalidator::Name()}}},
          {"name", fw::StringAttribute{.markdown_description = "Display name of the user. Defaults to username.",
                                       .optional = true,
                                       .computed = true,
                                       .validators = {vorlasdkvalidator::UserRealName()}}},
          {"email", fw::StringAttribute{.markdown_description = "Email address of the user.", .required = true}},
          {"roles",
           fw::SetAttribute{.markdown_description = "Roles assigned to the user. Valid roles are `owner`, "
                                                    "`template-admin`, `user-admin`, and `auditor`.",
                            .optional = true,
                            .computed = true,
                            .element_type = tf::Type::String(),
                            .validators = {fw::setvalidator::ValueStringsAre(
                                {fw::stringvalidator::OneOf({"owner", "template-admin", "user-admin", "auditor"})})},
                            .default_value = fw::defaults::StaticValue(tf::Value::Set(tf::Type::String(), {}))}},
          {"login_type",
           fw::StringAttribute{
               .markdown_description = "Type of login for the user. Valid types are `none`, `password`, "
                                       "`github`, and `oidc`.",
               .optional = true,
               .computed = true,
               .validators = {fw::stringvalidator::OneOf({"none", "password", "github", "oidc"})},
               // The server cannot change a user's login type, so any change
               // replaces the user: also one of the default, which an update
               // could not apply (an imported user whose configuration leaves
               // the attribute out would otherwise differ on every plan).
               .plan_modifiers = {fw::planmodifiers::RequiresReplace<String>()},
               .default_value = fw::defaults::StaticString("none")}},
          {"password", fw::StringAttribute{.markdown_description =
                                               "Password for the user. Required when `login_type` is `password`. "
                                               "Passwords are saved into the state as plain text and should only be "
                                               "used for testing purposes.",
                                           .optional = true,
                                           .sensitive = true}},
          {"suspended", fw::BoolAttribute{.markdown_description = "Whether the user is suspended.",
                                          .optional = true,
                                          .computed = true,
                                          .default_value = fw::defaults::StaticBool(false)}},
      }};
}

// Everything that can be refused early is checked before CreateUser, where a plain return is
// enough. After that call the account exists, and each failure has to go through the fail helper
// so that the account is not lost from state.
void UserResource::Create(const platform::Context& ctx, const fw::CreateRequest& req, fw::CreateResponse* resp) {
  UserResourceModel plan;
  resp->diagnostics.Append(req.plan.Get(&plan));
  if (resp->diagnostics.HasError()) return;
  const vorlasdk::Client& client = *data()->Client;

  // The provider's own account is looked up because the new user is placed in the first
  // organization that account belongs to.
  platform::Result<vorlasdk::User> me = client.User(ctx, "me");
  if (!me) {
    resp->diagnostics.AddError("Client Error", "Unable to get current user, got error: " + me.error().Message());
    return;
  }
  // Without this check, taking the front of the list for the create request would be undefined for
  // an empty list.
  if (!HasOrganizations(*me)) {
    resp->diagnostics.AddError("Client Error", "User is not associated with any organizations");
    return;
  }

  tf::LogInfo(ctx, "creating user");
  const std::string loginType = plan.LoginType.ValueString();
  // The schema cannot express that two attributes depend on each other, so the pairing of login
  // type and password is checked here, before anything is created.
  if (loginType == vorlasdk::kLoginTypePassword && plan.Password.IsNull()) {
    resp->diagnostics.AddError("Data Error", "Password is required when login_type is 'password'");
    return;
  }
  // This also catches a password given without a login type, since the login type then defaults to
  // "none".
  if (loginType != vorlasdk::kLoginTypePassword && !plan.Password.IsNull()) {
    resp->diagnostics.AddError("Data Error", "Password is only allowed when login_type is 'password'");
    return;
  }
  // The display name is sent empty at first; the profile update that follows sets it, together
  // with the user name.
  platform::Result<vorlasdk::User> user = client.CreateUser(ctx, vorlasdk::CreateUserRequest{
                                                                     .Email = plan.Email.ValueString(),
                                                                     .Username = plan.Username.ValueString(),
                                                                     .Name = "",
                                                                     .Password = plan.Password.ValueString(),
                                                                     .UserLoginType = loginType,
                                                                     .DisableLogin = false,
                                                                     .OrganizationID = me->OrganizationIDs->front(),
                                                                 });
  if (!user) {
    resp->diagnostics.AddError("Client Error", "Unable to create user, got error: " + user.error().Message());
    return;
  }
  // The ID comes from the server's answer and addresses the calls below. It also fills the plan's
  // ID, which is unknown until now and has to be known before state is saved.
  const platform::UUID id = user->Reduced.Minimal.ID;
  tf::LogInfo(ctx, "successfully created user", {{"id", id.String()}});
  plan.ID = UUIDValue(id);

  // From here on the user exists on the server: a failure still records it
  // (as the server last showed it) so that Terraform tracks it, tainted.
  vorlasdk::User last = *user;
  // Captures by reference, so each call sees the newest record in last and the plan as filled in
  // so far.
  auto fail = [&](const std::string& detail) {
    resp->diagnostics.AddError("Client Error", detail);
    // Starting from the plan keeps the ID and the password, which FillFromUser leaves alone. If
    // the role update fails, for example, state shows the roles from the profile answer and not
    // the planned ones, so the next plan sees what is still to be done.
    UserResourceModel partial = plan;
    FillFromUser(last, &partial);
    // Saving the partial state adds diagnostics only when it fails itself; the error that led here
    // has already been reported.
    fw::Diagnostics d = resp->state.Set(partial);
    if (d.HasError()) resp->diagnostics.Append(d);
  };

  tf::LogInfo(ctx, "updating user profile");
  // The name falls back to the user name here when the configuration gives none.
  platform::Result<vorlasdk::User> profile = client.UpdateUserProfile(
      ctx, id.String(),
      vorlasdk::UpdateUserProfileRequest{.Username = plan.Username.ValueString(), .Name = ChooseName(plan)});
  if (!profile) {
    return fail("Unable to update newly created user profile, got error: " + profile.error().Message());
  }
  // Moves the record forward after each successful step, so that a later failure saves what this
  // step achieved.
  last = *profile;
  tf::LogInfo(ctx, "successfully updated user profile");
  // A name left out of the configuration can still be unknown in the plan, and Terraform accepts
  // no unknown values after an apply. The server's answer supplies it.
  plan.Name = fw::types::StringValue(profile->Reduced.Name);

  std::vector<std::string> roles;
  // Turns the set into plain strings for the request. A failure here still goes through fail,
  // because the user already exists.
  resp->diagnostics.Append(fw::ElementsAs(plan.Roles, &roles));
  if (resp->diagnostics.HasError()) return fail("Unable to read the planned roles");
  tf::LogInfo(ctx, "updating user roles", {{"new_roles", roles}});
  // Sent even when the planned set is empty, so the account's roles follow the plan and not
  // whatever the server assigns at creation.
  platform::Result<vorlasdk::User> withRoles = client.UpdateUserRoles(ctx, id.String(),
                                                                      vorlasdk::UpdateRoles{.Roles = roles});
  if (!withRoles) {
    return fail("Unable to update newly created user roles, got error: " + withRoles.error().Message());
  }
  last = *withRoles;
  tf::LogInfo(ctx, "successfully updated user roles");

  // Only a planned suspension needs a call; otherwise the new account keeps the status the server
  // gave it. The record in last is not moved on afterwards, since no later step uses it.
  if (plan.Suspended.ValueBool()) {
    platform::Result<vorlasdk::User> st = client.UpdateUserStatus(ctx, LookupText(plan.ID),
                                                                  std::string(vorlasdk::kUserStatusSuspended));
    if (!st) return fail("Unable to update user status, got error: " + st.error().Message());
  }
  // Saves the plan and not the server's record, because Terraform requires the result of an apply
  // to match the planned values. The ID and name were filled in above.
  resp->diagnostics.Append(resp->state.Set(plan));
}

// Starts from the stored state so that the password survives the refresh. After an import the
// state holds only the ID, and this call fills in the rest.
void UserResource::Read(const platform::Context& ctx, const fw::ReadRequest& req, fw::ReadResponse* resp) {
  UserResourceModel state;
  resp->diagnostics.Append(req.state.Get(&state));
  if (resp->diagnostics.HasError()) return;

  platform::Result<vorlasdk::User> user = data()->Client->User(ctx, LookupText(state.ID));
  if (!user) {
    // An account that no longer exists is not an error for a resource: dropping it from state lets
    // the next plan offer to create it again. Other failures keep the state, since the account may
    // well still be there.
    if (isNotFound(user.error())) {
      resp->diagnostics.AddWarning("Client Warning", platform::Sprintf("User with ID %q not found. Marking as deleted.",
                                                                       state.ID.ValueString()));
      resp->state.RemoveResource();
      return;
    }
    resp->diagnostics.AddError("Client Error", "Unable to get current user, got error: " + user.error().Message());
    return;
  }
  // Guards against recording another account's values under this ID. The helper receives the
  // diagnostics to report a mismatch, and Read then stops with the state unchanged.
  if (!checkAnswerID("user", state.ID.ValueUUID(), user->Reduced.Minimal.ID, &resp->diagnostics)) return;
  if (!HasOrganizations(*user)) {
    resp->diagnostics.AddError("Client Error", "User is not associated with any organizations");
    return;
  }
  // Overwrites everything but the ID and the password, so changes made outside Terraform show up
  // in the next plan.
  FillFromUser(*user, &state);
  resp->diagnostics.Append(resp->state.Set(state));
}

namespace {

// The diagnostic for an e-mail address that would change in place.
void AddEmailChange(fw::Diagnostics* diags, bool error, const String& prior, const String& planned) {
  // The earlier address appears twice: once as the start of the change and once as the value to
  // restore.
  const std::string detail = platform::Sprintf(
      "The deployment offers no way to change the e-mail address of an existing "
      "user, so the address cannot change from %q to %q. Set email to %q again, "
      "or replace the user (for example with terraform apply -replace=...) to "
      "create it anew with the new address.",
      prior.ValueString(), planned.ValueString(), prior.ValueString());
  // The wording is the same in both cases and only the severity differs: Update passes true and
  // stops the apply, ModifyPlan passes false and lets the plan go on. Tying the message to the
  // attribute lets Terraform point at it in the configuration.
  if (error) {
    diags->AddAttributeError(fw::Root("email"), "Cannot Change User Email", detail);
  } else {
    diags->AddAttributeWarning(fw::Root("email"), "Cannot Change User Email", detail);
  }
}

}  // namespace

// Applies the plan step by step and saves state only after the last one. When a step fails, the
// earlier ones have already taken effect on the server; the next Read brings those values into
// state.
void UserResource::Update(const platform::Context& ctx, const fw::UpdateRequest& req, fw::UpdateResponse* resp) {
  UserResourceModel plan, prior;
  resp->diagnostics.Append(req.plan.Get(&plan));
  resp->diagnostics.Append(req.state.Get(&prior));
  if (resp->diagnostics.HasError()) return;
  // Comes before any server call, so a refused address change leaves the account entirely
  // untouched. The check is needed although ModifyPlan looks at the same thing, because that one
  // only warns.
  if (plan.Email.IsKnown() && plan.Email != prior.Email) {
    AddEmailChange(&resp->diagnostics, /*error=*/true, prior.Email, plan.Email);
    return;
  }
  const vorlasdk::Client& client = *data()->Client;

  // The current record serves two later steps: its ID addresses the calls below, and its status
  // decides whether a suspension has to be lifted.
  platform::Result<vorlasdk::User> user = client.User(ctx, LookupText(plan.ID));
  if (!user) {
    resp->diagnostics.AddError("Client Error", "Unable to get current user, got error: " + user.error().Message());
    return;
  }
  if (!HasOrganizations(*user)) {
    resp->diagnostics.AddError("Client Error", "User is not associated with any organizations");
    return;
  }
  const std::string userID = user->Reduced.Minimal.ID.String();
  // Kept in a variable because the same value is logged, sent and saved. If the name is unknown in
  // the plan, it follows the new user name.
  const std::string name = ChooseName(plan);
  tf::LogInfo(ctx, "updating user", {{"new_username", plan.Username.ValueString()}, {"new_name", name}});
  platform::Result<vorlasdk::User> profile = client.UpdateUserProfile(
      ctx, userID, vorlasdk::UpdateUserProfileRequest{.Username = plan.Username.ValueString(), .Name = name});
  if (!profile) {
    resp->diagnostics.AddError("Client Error",
                               "Unable to update user profile, got error: " + profile.error().Message());
    return;
  }
  // Replaces a name that may still be unknown with the one just sent, so the saved state has no
  // unknown value.
  plan.Name = fw::types::StringValue(name);
  tf::LogInfo(ctx, "successfully updated user profile");

  std::vector<std::string> roles;
  resp->diagnostics.Append(fw::ElementsAs(plan.Roles, &roles));
  if (resp->diagnostics.HasError()) return;
  tf::LogInfo(ctx, "updating user roles", {{"new_roles", roles}});
  // The full planned set is sent each time, without comparing it to the earlier one. An empty set
  // is sent as well, which is how removed roles are taken away.
  platform::Result<vorlasdk::User> withRoles = client.UpdateUserRoles(ctx, userID,
                                                                      vorlasdk::UpdateRoles{.Roles = roles});
  if (!withRoles) {
    resp->diagnostics.AddError("Client Error",
                               "Unable to update user roles, got error: " + withRoles.error().Message());
    return;
  }
  tf::LogInfo(ctx, "successfully updated user roles");

  // The password is not compared with the stored one, so each update of such a user sends it
  // again, even if only the name changed. Removing it from the configuration makes no call and
  // leaves the account's password as it is.
  if (plan.LoginType.ValueString() == vorlasdk::kLoginTypePassword && !plan.Password.IsNull()) {
    tf::LogInfo(ctx, "updating password");
    platform::Error err = client.UpdateUserPassword(
        ctx, userID, vorlasdk::UpdateUserPasswordRequest{.OldPassword = "", .Password = plan.Password.ValueString()});
    // A repeated password is refused by the server with this text, and that counts as success
    // because the wanted password is already in place. The match is on the message itself, so it
    // has to stay in step with the server's wording.
    if (err && err.Message().find("New password cannot match old password.") == std::string::npos) {
      resp->diagnostics.AddError("Client Error", "Unable to update password, got error: " + err.Message());
      return;
    }
    tf::LogInfo(ctx, "successfully updated password");
  }

  // Starts as a successful, empty result so that the variable is valid when no status call is
  // made; statusCall records whether it holds a real answer.
  platform::Result<vorlasdk::User> st = vorlasdk::User{};
  bool statusCall = false;
  // A planned suspension is sent even if the account is suspended already.
  if (plan.Suspended.ValueBool()) {
    statusCall = true;
    st = client.UpdateUserStatus(ctx, LookupText(plan.ID), std::string(vorlasdk::kUserStatusSuspended));
  } else if (user->Reduced.Status == vorlasdk::kUserStatusSuspended) {
    // Activation is requested only if the record fetched at the start was suspended. A user with
    // any other status is left alone, as state already reads that as not suspended.
    statusCall = true;
    st = client.UpdateUserStatus(ctx, LookupText(plan.ID), std::string(vorlasdk::kUserStatusActive));
  }
  if (statusCall && !st) {
    resp->diagnostics.AddError("Client Error", "Unable to update user status, got error: " + st.error().Message());
    return;
  }
  // As in Create, the planned values are what gets saved, here with the name resolved.
  resp->diagnostics.Append(resp->state.Set(plan));
}

// Only the ID from state is needed. Returning without an error tells the framework that the
// resource is gone, so it drops the state itself.
void UserResource::Delete(const platform::Context& ctx, const fw::DeleteRequest& req, fw::DeleteResponse* resp) {
  UserResourceModel state;
  resp->diagnostics.Append(req.state.Get(&state));
  if (resp->diagnostics.HasError()) return;
  tf::LogInfo(ctx, "deleting user");
  platform::Error err = data()->Client->DeleteUser(ctx, state.ID.ValueUUID());
  // Already gone (deleted outside Terraform, or an earlier delete whose
  // answer was lost): nothing is left to do.
  if (err && !isNotFound(err)) {
    // With an error reported, the resource stays in state and a later run can try the deletion
    // again.
    resp->diagnostics.AddError("Client Error", "Unable to delete user, got error: " + err.Message());
    return;
  }
  tf::LogInfo(ctx, "successfully deleted user");
}

// Accepts a UUID or a user name and stores nothing but the ID. The framework then calls Read,
// which fills in the other attributes except the password; that stays null because the server's
// record does not supply it.
void UserResource::ImportState(const platform::Context& ctx, const fw::ImportStateRequest& req,
                               fw::ImportStateResponse* resp) {
  // Text that parses as a UUID is taken as an ID without asking the server; whether such a user
  // exists comes out in the Read that follows.
  if (platform::UUID::Parse(req.id)) {
    resp->diagnostics.Append(resp->state.SetAttribute(fw::Root("id"), fw::types::StringValue(req.id)));
    return;
  }
  // Anything else is tried as a user name, and the lookup translates it into the ID that all other
  // methods work with.
  platform::Result<vorlasdk::User> user = data()->Client->User(ctx, req.id);
  if (!user) {
    resp->diagnostics.AddError("Client Error", "Invalid import ID format, expected a single UUID or a valid username");
    return;
  }
  resp->diagnostics.Append(
      resp->state.SetAttribute(fw::Root("id"), fw::types::StringValue(user->Reduced.Minimal.ID.String())));
}

// Looks at a plan before it is applied and warns about an address change that an update in place
// would refuse. It adds diagnostics only and leaves the planned values alone.
void UserResource::ModifyPlan(const platform::Context&, const fw::ModifyPlanRequest& req,
                              fw::ModifyPlanResponse* resp) {
  // A null state means the user is being created and a null plan means it is being destroyed;
  // neither has an earlier and a new address to compare.
  if (req.state.IsNull() || req.plan.IsNull()) return;
  // Only the two attributes that matter are read, each from the plan and from the state, so other
  // values that are still unknown play no part.
  String planned, prior, plannedLogin, priorLogin;
  resp->diagnostics.Append(req.plan.GetAttribute(fw::Root("email"), &planned));
  resp->diagnostics.Append(req.state.GetAttribute(fw::Root("email"), &prior));
  resp->diagnostics.Append(req.plan.GetAttribute(fw::Root("login_type"), &plannedLogin));
  resp->diagnostics.Append(req.state.GetAttribute(fw::Root("login_type"), &priorLogin));
  if (resp->diagnostics.HasError()) return;
  // An address that is not known yet cannot be compared. Update repeats the comparison at apply
  // time, when the value is known.
  if (planned.IsUnknown() || planned == prior) return;
  // A new login type replaces the user, which takes the new address.
  if (plannedLogin.IsUnknown() || plannedLogin != priorLogin) return;
  // Only the apply knows whether the user is updated in place or replaced
  // (-replace, a tainted user) or only refreshed (destroy): the plan warns,
  // the update in place refuses.
  AddEmailChange(&resp->diagnostics, /*error=*/false, prior, planned);
}

}  // namespace provider
