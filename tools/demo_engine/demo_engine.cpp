// A demonstration setup engine: shows in a message box what the loader started it with, and the
// application's name it reads back from the package's setup data with the loader's own readers.
//
// Its command line, as the loader writes it:
//   <engine path> /ZK2 <package path> <messages offset> <setup data offset> <payload offset> <tail>
// split by the loader's own rules (blanks separate, double quotes group).
#include "compression/block_reader.h"
#include "errors/exception.h"
#include "package/package_format.h"
#include "package/setup_header.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/windows_api.h"
#include "process/command_line.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The application's name from the setup header behind the setup data identifier.
std::string ReadAppName(setup::Platform& platform, const std::string& package,
                        std::int32_t setupDataOffset) {
  std::unique_ptr<setup::File> file = platform.OpenRead(package);
  std::uint8_t id[setup::kSetupDataIdSize];
  file->Seek(setupDataOffset);
  file->ReadExact(id, sizeof id);
  if (std::memcmp(id, setup::kSetupDataId, sizeof id) != 0)
    return "(no setup data at that offset)";
  setup::ScopedBlockReader reader;
  reader.Init(*file);
  setup::SetupHeader header;
  setup::ReadSetupRecord(reader, header, setup::kSetupHeaderStrings, setup::kSetupHeaderFixedSize);
  return header.AppName();
}

} // namespace

int main() {
  std::unique_ptr<setup::Platform> platform = setup::MakeWin32Platform();
  std::string tail = platform->CommandTail();
  std::size_t position = 0;
  std::string fields[5]; // /ZK2, package, three offsets
  for (std::string& field : fields)
    field = setup::NextParameter(tail, position);
  // Whatever follows the payload offset is the loader's own command tail, unchanged.
  std::string loaderTail = position < tail.size() ? tail.substr(position + 1) : std::string();

  std::string text;
  if (fields[0] != "/ZK2") {
    text = "This program is started by the setup loader, with /ZK2 and the package's offsets.";
  } else {
    std::string appName;
    try {
      appName = ReadAppName(*platform, fields[1], std::atoi(fields[3].c_str()));
    } catch (const setup::Exception& error) {
      appName = std::string("(unreadable: ") + error.Message() + ")";
    }
    text = "The setup engine is running.\r\n\r\nPackage: " + platform->AnsiText(fields[1]) +
           "\r\nMessages offset: " + fields[2] + "\r\nSetup data offset: " + fields[3] +
           "\r\nPayload offset: " + fields[4] + "\r\nCommand tail: [" +
           platform->AnsiText(loaderTail) + "]\r\nApplication: " + appName;
  }
  platform->MessageBox(text.c_str(), "Demo setup engine", setup::kMbOk);
  return 0;
}
