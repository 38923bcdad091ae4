// Who may use the folder the engine runs from. An engine started with administrator rights
// loads DLLs from its own folder first; a folder that the user's own programs may write to would
// let any of them plant code that then runs with those rights. So when the loader runs with
// administrator rights (or as the system itself), the folder gets an access list of its own at
// creation: administrators and the system may change it, the user may only read and run it.
// Without those rights the folder still gets a list of its own, for the user, the system and
// the administrators: a temporary folder that other users share gives them nothing of it.
#pragma once

#include <string>
#include <string_view>

namespace setup {

struct ProcessRights {
  bool elevated = false;    // the process token is elevated
  bool localSystem = false; // the process runs as the local system account
};

// Whether the engine's folder needs the protected access list below.
bool NeedsProtectedFolder(ProcessRights rights);

// The security descriptor of such a folder in the system's descriptor language (SDDL): owned by
// the administrators, an access list protected from the parent's entries, full control for the
// system and for administrators, read and run for `userSid` (the user's security identifier as
// text, "S-1-5-..."), for the folder and all that is created in it.
std::string ProtectedFolderSddl(std::string_view userSid);

// The descriptor of the folder of a loader without those rights: owned by the user who makes
// it, an access list protected from the parent's entries, full control for the system, the
// administrators and `userSid`, and for nobody else.
std::string UserFolderSddl(std::string_view userSid);

// The descriptor the engine's folder is created with for a process of `rights` run by `userSid`
// (empty when the process cannot tell): one of the two above. Empty, and so the parent's own
// list, only for a process without those rights that cannot tell its user; a process with them
// closes the folder to everyone but the two writers even then.
std::string PrivateFolderSddl(ProcessRights rights, std::string_view userSid);

} // namespace setup
