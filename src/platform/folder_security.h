// Who may write to the folder the engine runs from. An engine started with administrator rights
// loads DLLs from its own folder first; a folder that the user's own programs may write to would
// let any of them plant code that then runs with those rights. So when the loader runs with
// administrator rights (or as the system itself), the folder gets an access list of its own at
// creation: administrators and the system may change it, the user may only read and run it.
#pragma once

#include <string>
#include <string_view>

namespace setup {

struct ProcessRights {
  bool elevated = false;    // the process token is elevated
  bool localSystem = false; // the process runs as the local system account
};

// Whether the engine's folder needs the access list below.
bool NeedsProtectedFolder(ProcessRights rights);

// The security descriptor of such a folder in the system's descriptor language (SDDL): owned by
// the administrators, an access list protected from the parent's entries, full control for the
// system and for administrators, read and run for `userSid` (the user's security identifier as
// text, "S-1-5-..."), for the folder and all that is created in it.
std::string ProtectedFolderSddl(std::string_view userSid);

} // namespace setup
