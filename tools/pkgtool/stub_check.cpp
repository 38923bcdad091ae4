/*
 * Decides whether a file is the loader stub that packages are built from, by looking for a marked
 * raw-data resource, and otherwise says what the file is instead. IdentifyStub goes from the
 * cheapest test to the deepest: the first two bytes, the PE headers, the DLL flag, then the
 * resources. OwnName only helps to word the refusal of a program without the mark.
 */
#include "stub_check.h"

#include "loader_mark.h"
#include "pe/pe_image.h"
#include "pe/version_info.h"
#include "text/unicode.h"

#include <algorithm>
#include <string_view>

namespace setup::pkgtool {

namespace {

constexpr std::string_view kMarkName = SETUP_LOADER_MARK_NAME_TEXT;
constexpr std::string_view kMarkText = SETUP_LOADER_MARK_TEXT;

constexpr std::uint16_t kTypeRawData = 10; // RT_RCDATA

// The name the program gives itself in its version information, if it gives one.
std::string OwnName(const pe::ResourceTree& tree) {
  // Only the first version resource is tried. If it cannot be decoded the name is left out, so the
  // caller still reports a missing mark and not unreadable headers.
  for (const auto& [id, data] : tree.OfType(pe::kTypeVersion)) {
    try {
      pe::VersionInfo info = pe::DecodeVersionInfo(data->bytes);
      for (const char* key : {"FileDescription", "ProductName", "OriginalFilename"})
        if (const std::string* value = info.Find(key); value != nullptr && !value->empty())
          return *value;
    } catch (const pe::EPeFormatError&) {
    }
    break;
  }
  return "";
}

} // namespace

StubIdentity IdentifyStub(std::span<const std::uint8_t> file) {
  if (file.size() < 2 || file[0] != 'M' || file[1] != 'Z')
    return {false, "not a Windows program"};
  if (!pe::LooksLikePeImage(file))
    return {false, "a DOS program, without the headers of a Windows one"};
  try {
    pe::PeImage image(file);
    std::string architecture = pe::MachineName(image.Machine());
    // Tested before the resources, so a DLL is refused even if it carries the mark.
    if ((image.Characteristics() & pe::kCharacteristicDll) != 0)
      return {false, "a DLL for " + architecture};
    std::optional<pe::ResourceTree> tree = image.Resources();
    std::string name;
    if (tree) {
      for (const auto& [id, data] : tree->OfType(kTypeRawData)) {
        // The mark's resource has a text name; numbered ones are skipped.
        const auto* key = std::get_if<std::u16string>(&id.name);
        if (key == nullptr || Utf16ToUtf8Replacing(*key) != kMarkName)
          continue;
        std::string_view text(reinterpret_cast<const char*>(data->bytes.data()),
                              data->bytes.size());
        // The whole resource must match, length included, so one extra byte at the end makes it
        // another layout. The first resource with the mark's name settles the answer either way,
        // and at most 80 bytes of a differing mark are quoted.
        if (text == kMarkText)
          return {true, ""};
        return {false, "a loader stub for another package layout (its mark reads \"" +
                           std::string(text.substr(0, 80)) + "\")"};
      }
      name = OwnName(*tree);
    }
    return {false, "a Windows program for " + architecture +
                       (name.empty() ? "" : ", \"" + name + "\" by its version information") +
                       ", without the loader's mark"};
  } catch (const pe::EPeFormatError& error) {
    return {false,
            "a Windows program whose headers cannot be read (" + std::string(error.Text()) + ")",
            false};
  }
}

} // namespace setup::pkgtool
