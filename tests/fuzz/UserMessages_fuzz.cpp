// The user, group and exempt-user messages: the first input byte picks the class, the rest is the
// document it reads (see MessageFuzz.h for the properties checked).
#include "fuzz/MessageFuzz.h"
#include "messages/families/UserMessages.h"

namespace {

const fuzz::MessageClass classes[] = {
    fuzz::message<YelUserInfoXML>("YelUserInfoXML"),
    fuzz::message<YelGroupInfoXML>("YelGroupInfoXML"),
    fuzz::message<YelAddUserRequest>("YelAddUserRequest"),
    fuzz::message<YelModifyUserRequest>("YelModifyUserRequest"),
    fuzz::message<YelRemoveUserRequest>("YelRemoveUserRequest"),
    fuzz::message<YelGetUsersRequest>("YelGetUsersRequest"),
    fuzz::message<YelAddExemptUserRequest>("YelAddExemptUserRequest"),
    fuzz::message<YelModifyExemptUserRequest>("YelModifyExemptUserRequest"),
    fuzz::message<YelRemoveExemptUserRequest>("YelRemoveExemptUserRequest"),
    fuzz::message<YelGetExemptUsersRequest>("YelGetExemptUsersRequest"),
    fuzz::message<YelAddGroupRequest>("YelAddGroupRequest"),
    fuzz::message<YelModifyGroupRequest>("YelModifyGroupRequest"),
    fuzz::message<YelRemoveGroupRequest>("YelRemoveGroupRequest"),
    fuzz::message<YelGetGroupsRequest>("YelGetGroupsRequest"),
    fuzz::message<YelGetUsersResult>("YelGetUsersResult"),
    fuzz::message<YelGetExemptUsersResult>("YelGetExemptUsersResult"),
    fuzz::message<YelGetGroupsResult>("YelGetGroupsResult"),
};

}  // namespace

RAVLIN_FUZZ_MESSAGE_FAMILY(classes)
