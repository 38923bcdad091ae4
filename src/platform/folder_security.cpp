#include "platform/folder_security.h"

namespace setup {

bool NeedsProtectedFolder(ProcessRights rights) {
  return rights.elevated || rights.localSystem;
}

std::string ProtectedFolderSddl(std::string_view userSid) {
  // O:BA  the administrators own it: the user, as owner, could otherwise change its list;
  // D:P  a protected access list: no entries inherited from the temporary folder;
  // OICI  each entry also applies to the files and folders created inside;
  // FA full access; GRGX read and execute; SY the system, BA the administrators.
  return "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;GRGX;;;" + std::string(userSid) + ")";
}

std::string UserFolderSddl(std::string_view userSid) {
  // No owner given: the user who makes it owns it, as any folder of theirs.
  return "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;" + std::string(userSid) + ")";
}

std::string PrivateFolderSddl(ProcessRights rights, std::string_view userSid) {
  if (NeedsProtectedFolder(rights))
    return ProtectedFolderSddl(userSid.empty() ? "SY" : userSid);
  return userSid.empty() ? std::string() : UserFolderSddl(userSid);
}

} // namespace setup
