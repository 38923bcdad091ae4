// pkgtool inspect: everything a package holds and every check the loader makes, as text or as
// one JSON object. Package texts are decoded with --codepage, else the code page the package
// records, else 1252; every string handed to the JSON writer is valid UTF-8, whatever bytes the
// file holds.
#include "commands.h"
#include "languages.h"
#include "package_check.h"
#include "package_json.h"
#include "package_text.h"
#include "payload_json.h"
#include "pe/pe_image.h"
#include "product_resources.h"
#include "text/unicode.h"
#include "tool_system.h"

#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>

namespace setup::pkgtool {

namespace {

using Json = nlohmann::ordered_json; // keys in the order they are written

// The program in front of the package: its architecture and its Authenticode signature.
struct ProgramReport {
  std::optional<std::uint16_t> machine;
  std::optional<pe::DataDirectory> certificates; // set when the file is signed
  bool readable = false;                         // its PE headers could be read
};

ProgramReport ReadProgram(const Bytes& file) {
  ProgramReport report;
  if (!pe::LooksLikePeImage(file))
    return report;
  try {
    pe::PeImage image(file);
    report.readable = true;
    report.machine = image.Machine();
    report.certificates = image.Signature();
  } catch (const pe::EPeFormatError&) {
  }
  return report;
}

// Where the package ends: behind the offset table or at TotalSize, whichever is further.
std::optional<std::int64_t> PackageEnd(const PackageReport& r) {
  // Without both records the end is unknown, and the callers then report that the package does not
  // lie before the signature.
  if (!r.marker || !r.table)
    return std::nullopt;
  // Added up in 64 bits, since an offset read from a damaged file may lie close to the 32-bit
  // limit.
  return std::max<std::int64_t>(std::int64_t{r.marker->OffsetTableOffset} + kOffsetTableSize,
                                r.table->TotalSize);
}

struct InspectOptions {
  std::string file;
  bool json = false;
  std::optional<unsigned> codePage;
};

// The keys problem, manifest and versionInfo appear only when there is something to say; iconGroup
// and icons are there in any case, if need be empty.
Json ResourcesJson(const ResourceReport& r) {
  Json o;
  o["peImage"] = r.isPeImage;
  if (!r.problem.empty())
    o["problem"] = Utf8OrEscaped(r.problem);
  if (r.manifest)
    o["manifest"] = Utf8OrEscaped(*r.manifest);
  o["iconGroup"] = Utf8OrEscaped(r.iconGroup);
  o["icons"] = Json::array();
  for (const pe::IconGroupEntry& icon : r.icons)
    o["icons"].push_back({{"width", icon.width},
                          {"height", icon.height},
                          {"bitCount", icon.bitCount},
                          {"bytes", icon.size}});
  if (r.version) {
    Json strings = Json::object();
    for (const auto& [key, value] : r.version->strings)
      strings[Utf8OrEscaped(key)] = Utf8OrEscaped(value);
    o["versionInfo"] = {{"fileVersion", r.version->fileVersion.Text()},
                        {"productVersion", r.version->productVersion.Text()},
                        {"strings", strings}};
  }
  return o;
}

void PrintJson(const PackageReport& r, const ResourceReport& resources,
               const ProgramReport& program, const ReadingCodePage& reading) {
  unsigned codePage = reading.codePage;
  auto text = [&](const std::string& bytes) { return ShownText(bytes, codePage); };
  Json o;
  o["file"] = Utf8OrEscaped(r.path);
  o["size"] = r.fileSize;
  o["accepted"] = r.Passed();
  if (r.marker)
    o["marker"] = {{"id", Utf8OrEscaped(std::string(r.marker->MarkerId, r.marker->MarkerId + 4))},
                   {"offsetTableOffset", r.marker->OffsetTableOffset},
                   {"notOffsetTableOffset", r.marker->NotOffsetTableOffset}};
  if (r.table)
    o["offsetTable"] = OffsetTableJson(*r.table);
  o["regions"] = RegionsJson(r.regions);
  if (r.setupData)
    o["setupData"] = SetupDataJson(*r.setupData);
  if (r.messagesHeader) {
    const MessagesHeader& h = *r.messagesHeader;
    o["messagesHeader"] = {{"messageCount", h.MessageCount},
                           {"messagesSize", h.MessagesSize},
                           {"padLength", h.PadLength},
                           {"lengthsAdler", h.LengthsAdler},
                           {"textsAdler", h.TextsAdler}};
    Json messages = Json::object();
    for (const auto& [number, message] : r.messages)
      messages[std::to_string(number)] = text(message);
    o["messages"] = messages;
  }
  if (r.setupHeader) {
    Json strings = Json::array();
    for (const std::optional<std::string>& value : r.setupHeader->strings)
      strings.push_back(text(value.value_or("")));
    o["setupHeader"] = {{"strings", strings},
                        {"skipStartupPrompt", r.setupHeader->SkipStartupPrompt()}};
  }
  if (r.engineSize)
    o["engineDecodedSize"] = *r.engineSize;
  if (r.engineAdler)
    o["engineAdler"] = *r.engineAdler;
  if (r.payload)
    o["payload"] = PayloadJson(*r.payload);
  o["warnings"] = Json::array();
  for (const std::string& warning : r.warnings)
    o["warnings"].push_back(Utf8OrEscaped(warning));
  o["checks"] = Json::array();
  for (const Check& check : r.checks)
    o["checks"].push_back(
        {{"name", check.name}, {"passed", check.passed}, {"detail", Utf8OrEscaped(check.detail)}});
  o["resources"] = ResourcesJson(resources);
  o["codePage"] = codePage;
  o["codePageFrom"] = reading.FromName();
  if (reading.recorded) {
    Json recorded = {{"codePage", reading.recorded->codePage},
                     {"languageId", reading.recorded->languageId}};
    if (const Language* language = LanguageOfId(reading.recorded->languageId)) {
      recorded["language"] = language->name;
      recorded["tag"] = language->Tag();
    }
    o["recorded"] = recorded;
  }
  if (program.machine)
    o["stub"] = {{"machine", *program.machine},
                 {"architecture", pe::MachineName(*program.machine)}};
  Json signature = {{"signed", program.certificates.has_value()}};
  if (program.certificates) {
    signature["offset"] = program.certificates->rva;
    signature["size"] = program.certificates->size;
    std::optional<std::int64_t> end = PackageEnd(r);
    signature["packageBeforeIt"] = end && *end <= program.certificates->rva;
  }
  o["signature"] = signature;
  std::cout << o.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n";
}

// Damage is reported in the heading, and whatever could be read is still printed below it.
void PrintResourcesText(const ResourceReport& r) {
  if (!r.isPeImage) {
    std::cout << "resources: none (no PE header)\n";
    return;
  }
  std::cout << "resources:" << (r.problem.empty() ? "" : " damaged: " + Utf8OrEscaped(r.problem))
            << "\n";
  if (r.manifest) {
    std::cout << "  manifest (" << r.manifest->size() << " bytes):\n";
    // Kept in a variable of its own because the string_view of each line points into it.
    const std::string text = Utf8OrEscaped(*r.manifest);
    for (std::size_t at = 0; at < text.size();) {
      // The last line may have no line feed; find then gives npos and min turns it into the text's
      // size. "a\r\nb" gives the line "a" up to 2, then "b" from 3 to 4, and at = 5 ends the loop.
      std::size_t end = std::min(text.find('\n', at), text.size());
      std::string_view line(text.data() + at, end - at);
      // Manifests often have Windows line ends; the carriage return left in front of the line feed
      // is dropped.
      if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
      std::cout << "    " << line << "\n";
      at = end + 1;
    }
  }
  if (!r.icons.empty()) {
    std::cout << "  icon " << Utf8OrEscaped(r.iconGroup) << ":";
    for (const pe::IconGroupEntry& icon : r.icons)
      std::cout << " " << icon.width << "x" << icon.height << " (" << icon.bitCount << "-bit, "
                << icon.size << " bytes)";
    std::cout << "\n";
  }
  if (r.version) {
    std::cout << "  version information: file " << r.version->fileVersion.Text() << ", product "
              << r.version->productVersion.Text() << "\n";
    for (const auto& [key, value] : r.version->strings)
      std::cout << "    " << Utf8OrEscaped(key) << ": \"" << Utf8OrEscaped(value) << "\"\n";
  }
}

void PrintProgramText(const PackageReport& r, const ProgramReport& program) {
  if (program.machine)
    std::cout << "stub architecture: " << pe::MachineName(*program.machine) << "\n";
  // With unreadable headers nothing is known about a signature, so no line claims that the file is
  // not signed.
  if (!program.readable)
    return;
  if (!program.certificates) {
    std::cout << "signature: not signed\n";
    return;
  }
  std::optional<std::int64_t> end = PackageEnd(r);
  // The same rule as packageBeforeIt in PrintJson; an unknown end counts as not before.
  bool before = end && *end <= program.certificates->rva;
  std::cout << "signature: Authenticode certificate table at " << program.certificates->rva << ", "
            << program.certificates->size << " bytes; "
            << (before ? "the package lies before it, so the signature covers the package"
                       : "the package does not lie before it, so the signature does not cover "
                         "the package")
            << "\n";
}

// The payload against its record, once the loader's checks have passed.
void PrintPayloadText(const PackageReport& r) {
  if (!r.payload)
    return;
  const PayloadCheck& p = *r.payload;
  std::cout << "payload: " << PayloadStateName(p.state) << ": area of " << p.areaSize
            << " bytes at " << p.areaOffset;
  if (p.record)
    std::cout << "; recorded " << p.record->size << " bytes at " << p.record->offset << ", SHA-256 "
              << DigestHex(p.record->sha256);
  std::cout << "\n";
  if (std::string note = PayloadNote(p); !note.empty())
    std::cout << "  " << Utf8OrEscaped(note) << "\n";
}

// The last line: the loader's verdict, and pkgtool's own on the payload where the two differ.
const char* VerdictText(const PackageReport& r) {
  if (r.Passed())
    return "the loader accepts this package";
  if (r.loaderAccepts && r.payload && r.payload->state == PayloadCheck::State::kDamaged &&
      r.FirstFailure() && r.FirstFailure()->name == "payload as recorded")
    return "the loader accepts this package, but its payload is damaged: the engine would "
           "read other bytes than were packaged";
  return "the loader refuses this package";
}

// The setup data's two parts, behind the list of regions.
void PrintSetupDataText(const SetupDataParts& parts) {
  std::cout << "  setup data, in two parts: the setup header's block at " << parts.offset << ", "
            << parts.headerSize << " bytes; the engine's own data (--setup-data) at "
            << parts.engineDataOffset << ", " << parts.engineDataSize << " bytes\n";
}

void PrintText(const PackageReport& r, const ResourceReport& resources,
               const ProgramReport& program, const ReadingCodePage& reading) {
  unsigned codePage = reading.codePage;
  auto text = [&](const std::string& bytes) { return ShownText(bytes, codePage); };
  std::cout << "file: " << Utf8OrEscaped(r.path) << " (" << r.fileSize << " bytes)\n";
  if (r.marker)
    std::cout << "marker at 0x30: id \""
              << Utf8OrEscaped(std::string(r.marker->MarkerId, r.marker->MarkerId + 4))
              << "\", offset table at " << r.marker->OffsetTableOffset << ", complement "
              << r.marker->NotOffsetTableOffset << "\n";
  if (r.table) {
    const OffsetTable& t = *r.table;
    std::cout << "offset table: TotalSize " << t.TotalSize << ", engine " << t.CompressedSizeEngine
              << " -> " << t.UncompressedSizeEngine << " bytes, AdlerEngine " << t.AdlerEngine
              << "\n";
  }
  if (!r.regions.empty()) {
    std::cout << "regions:\n";
    for (const Region& region : r.regions)
      std::cout << "  " << region.name << ": offset " << region.offset << ", " << region.size
                << " bytes\n";
    if (r.setupData)
      PrintSetupDataText(*r.setupData);
  }
  if (r.messagesHeader) {
    const MessagesHeader& h = *r.messagesHeader;
    std::cout << "messages header: count " << h.MessageCount << ", size " << h.MessagesSize
              << ", pad " << h.PadLength << ", LengthsAdler " << h.LengthsAdler << ", TextsAdler "
              << h.TextsAdler << "\n";
    std::cout << "texts decoded as code page " << codePage << " (" << reading.Explained() << ")\n";
    for (const auto& [number, message] : r.messages)
      std::cout << "  message " << number << ": \"" << text(message) << "\"\n";
  }
  if (r.setupHeader) {
    std::cout << "setup header:\n";
    for (std::size_t i = 0; i < r.setupHeader->strings.size(); ++i)
      std::cout << "  string " << i + 1 << (i == 0 ? " (AppName)" : "") << ": \""
                << text(r.setupHeader->strings[i].value_or("")) << "\"\n";
    std::cout << "  SkipStartupPrompt: " << (r.setupHeader->SkipStartupPrompt() ? "yes" : "no")
              << "\n";
  }
  PrintPayloadText(r);
  PrintProgramText(r, program);
  PrintResourcesText(resources);
  std::cout << "checks:\n";
  for (const Check& check : r.checks)
    std::cout << "  [" << (check.passed ? "ok" : "FAILED") << "] " << check.name
              << (check.detail.empty() ? "" : ": " + Utf8OrEscaped(check.detail)) << "\n";
  for (const std::string& warning : r.warnings)
    std::cout << "warning: " << Utf8OrEscaped(warning) << "\n";
  std::cout << VerdictText(r) << "\n";
}

} // namespace

// Parsing fills the shared options and the callback then does the work. The callback holds a copy
// of the pointer, since it runs after this function has returned.
void AddInspectCommand(CLI::App& app, int& exitCode) {
  auto o = std::make_shared<InspectOptions>();
  CLI::App* inspect = app.add_subcommand(
      "inspect", "print the package's records, regions, texts, resources, signature and every "
                 "check the loader makes, running nothing; exit 4 when a check fails");
  inspect->add_option("FILE", o->file, "the package")->required()->type_name("FILE");
  inspect->add_flag("--json", o->json, "print one JSON object");
  inspect
      ->add_option("--codepage", o->codePage,
                   "decode the package's texts with this code page (874, 1250 to 1258, 932, 936, "
                   "949, 950; default: the one the package records, else 1252)")
      ->type_name("N");
  inspect->callback([o, &exitCode] {
    // Called for its check alone and before the file is read, so an unsupported code page is
    // reported first.
    if (o->codePage)
      CheckedCodePage(*o->codePage);
    Bytes bytes = ReadInput(o->file, "the package");
    // The resources come first because the package may record its code page there. That choice has
    // to be made before CheckPackage, which takes the code page, and before the printing, which
    // decodes with it.
    ResourceReport resources = ReadResources(bytes);
    ReadingCodePage reading = ChooseReadingCodePage(resources, o->codePage);
    PackageReport report = CheckPackage(o->file, bytes, reading.codePage);
    ProgramReport program = ReadProgram(bytes);
    if (o->json)
      PrintJson(report, resources, program, reading);
    else
      PrintText(report, resources, program, reading);
    // Set after printing, so a refused package still gets its full report along with the failing
    // exit code.
    exitCode = report.Passed() ? kOk : kDamaged;
  });
}

} // namespace setup::pkgtool
