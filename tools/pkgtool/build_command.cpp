// pkgtool build: the stub with the product's icon and version information, and the package
// appended to it. Every input is checked before anything is written.
#include "builder/messages_writer.h"
#include "builder/package_writer.h"
#include "builder/setup_header_writer.h"
#include "commands.h"
#include "engine_check.h"
#include "messages/setup_messages.h"
#include "messages_compilation.h"
#include "package/package_acceptance.h"
#include "package_check.h"
#include "package_json.h"
#include "package_text.h"
#include "payload_check.h"
#include "payload_json.h"
#include "pe/pe_image.h"
#include "product_resources.h"
#include "stub_check.h"
#include "text/hex.h"
#include "text/unicode.h"
#include "tool_system.h"

#include <iostream>
#include <memory>

namespace setup::pkgtool {

namespace {

namespace fs = std::filesystem;

// Holds the command line as typed; the options added in AddBuildCommand write into it and Build
// reads it. An optional tells an option left out from one given empty, and only one left out gets
// a default.
struct BuildOptions {
  std::optional<std::string> stub;
  std::string arch = "x86";
  bool archGiven = false; // --arch was on the command line, not taken by default
  // Plain strings, since the parser requires all three options; a given but empty --app-name is
  // refused in Build.
  std::string engine, appName, output;
  std::optional<unsigned> codePage;
  std::optional<std::string> language;
  std::optional<std::string> messages, fixedHex, payload, setupData, icon, version;
  bool skipPrompt = false;
  bool json = false; // report what was written as one JSON object
  // Raw N=TEXT items in the order typed; HeaderFields splits and checks them.
  std::vector<std::string> headerStrings;
  std::optional<std::string> productName, company, description, copyright;
};

// The stub build takes without --stub: the installed one of --arch, else, for a pkgtool run
// from a build tree, the one the Windows build of that tree made. nullopt when there is none.
std::optional<fs::path> DefaultStub(const std::string& arch) {
  std::error_code error;
  fs::path installed = InstalledDataFolder() / arch / "loader.exe";
  if (fs::is_regular_file(installed, error))
    return installed;
  if (std::optional<fs::path> tree = BuildTreeFolder(arch == "x86" ? "windows-x86" : "windows"))
    if (fs::path built = *tree / "bin" / "loader.exe"; fs::is_regular_file(built, error))
      return built;
  return std::nullopt;
}

// The stub given, or the default one of the architecture asked for.
std::string StubPath(const BuildOptions& o) {
  if (o.stub)
    return *o.stub;
  if (std::optional<fs::path> stub = DefaultStub(o.arch))
    return PathText(*stub);
  const std::string preset = o.arch == "x86" ? "windows-x86" : "windows";
  if (std::optional<fs::path> tree = BuildTreeFolder(preset))
    Fail(kUsage, "no loader stub for --arch " + o.arch + ": this build tree has no '" +
                     PathText(*tree / "bin" / "loader.exe") + "'; build it with cmake --preset " +
                     preset + " && cmake --build --preset " + preset +
                     " --target loader, or give --stub");
  Fail(kUsage, "no loader stub for --arch " + o.arch + ": '" +
                   PathText(InstalledDataFolder() / o.arch / "loader.exe") +
                   "' is not installed; install it or give --stub");
}

// What to take instead of a --stub that is no loader: the default stub, where there is one.
std::string InsteadOfStub(const BuildOptions& o) {
  std::optional<fs::path> stub = DefaultStub(o.arch);
  return stub ? " (or leave --stub out to take '" + PathText(*stub) + "')" : "";
}

// A loader stub, or a package built on one, given as --engine: the loader would write it out and
// start it as the engine, and that second loader finds no package behind it (the damaged-package
// box) or runs the old package. Most often --engine and --stub were swapped.
void RefuseLoaderAsEngine(const Bytes& engine, const std::string& path) {
  if (!IdentifyStub(engine).isLoader)
    return;
  bool package = CheckPackage(path, engine).loaderAccepts;
  Fail(kUsage, "--engine '" + path + "' is " +
                   (package ? "a package built by pkgtool (a loader stub with its package)"
                            : "a loader stub of this project") +
                   ", not a setup engine: were --engine and --stub swapped? Give your setup "
                   "engine as --engine and the loader as --stub");
}

// A package given as --stub is cut back to its loader. That is sound (the loader in front of a
// package is the stub with its resources), but what is cut off is said, as is what stays.
void WarnOfPackageAsStub(const Bytes& stub, const std::string& path, bool iconGiven) {
  PackageReport old = CheckPackage(path, stub);
  if (!old.table)
    return;
  std::string what = "this is a package";
  if (old.setupHeader)
    what += " of \"" + Utf8OrEscaped(old.setupHeader->AppName()) + "\"";
  const OffsetTable& t = *old.table;
  what += ": its package (" +
          std::to_string(stub.size() - static_cast<std::size_t>(t.OffsetPayload)) +
          " bytes from offset " + std::to_string(t.OffsetPayload) + ": an engine of " +
          std::to_string(t.UncompressedSizeEngine) + " bytes, the messages, the setup data and " +
          std::to_string(t.OffsetEngine - t.OffsetPayload) +
          " bytes of payload) is cut off and only the loader in front of it is used";
  if (!iconGiven)
    what += ", with the icon that package carries (give --icon for another)";
  Warn("--stub '" + path + "'", what + "; give the bare loader.exe to start afresh");
}

Bytes ParseHex(const std::string& hex) {
  if (hex.size() != 2 * kSetupHeaderFixedSize)
    Fail(kUsage, "--header-fixed takes exactly 106 hex digits (53 bytes), not " +
                     std::to_string(hex.size()));
  // Digits only: no blanks, signs or "0x" that a number parser would skip or take.
  Bytes bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int high = HexDigitValue(hex[i]), low = HexDigitValue(hex[i + 1]);
    if (high < 0 || low < 0)
      Fail(kUsage, "--header-fixed: '" + hex.substr(i, 2) + "' at digit " + std::to_string(i + 1) +
                       " is not a hex byte; write 106 digits 0-9, a-f");
    bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return bytes;
}

bool IsSigned(const Bytes& file) {
  try {
    return pe::LooksLikePeImage(file) && pe::PeImage(file).Signature().has_value();
  } catch (const pe::EPeFormatError&) {
    return false; // headers that cannot be read are reported where the stub is rewritten
  }
}

// With both --stub and --arch given, the stub must be of that architecture. A stub whose
// headers cannot be read has none to compare; it is refused where it is rewritten.
void RequireArchitecture(const Bytes& stub, const std::string& path, const std::string& arch) {
  // Stays empty when the stub is no PE image or its headers throw, and an empty name passes the
  // test below.
  std::string machine;
  try {
    if (pe::LooksLikePeImage(stub))
      machine = pe::MachineName(pe::PeImage(stub).Machine());
  } catch (const pe::EPeFormatError&) {
  }
  // Compared as text, so MachineName has to spell an architecture the way --arch does, "x86" or
  // "x64".
  if (!machine.empty() && machine != arch)
    Fail(kUsage, "--stub '" + path + "' is built for " + machine + ", not for --arch " + arch +
                     ": give only one of them, or the " + arch + " stub");
}

// A stub that already carries a sound package is cut back to the loader in front of it.
Bytes PrepareStub(Bytes stub, const std::string& path, bool iconGiven) {
  if (stub.size() < 0x40 || stub[0] != 'M' || stub[1] != 'Z')
    Fail(kUsage, "--stub '" + path + "' is not a Windows program");
  if (!MarkerAreaFree(stub))
    Fail(kUsage, "--stub '" + path +
                     "': bytes 0x30 to 0x3B are in use, so the package marker "
                     "cannot go there; use the bare loader.exe");
  PackageMarker marker = PackageMarker::Decode(stub.data() + kMarkerOffset);
  auto size = static_cast<std::int32_t>(std::min<std::size_t>(stub.size(), INT32_MAX));
  if (LocatesOffsetTable(marker, size)) {
    OffsetTable table = OffsetTable::Decode(stub.data() + marker.OffsetTableOffset);
    if (IsValidOffsetTable(table, size) && table.OffsetPayload >= 0x40 &&
        table.OffsetPayload <= marker.OffsetTableOffset) {
      // Cutting the package off would cut off the signature behind it as well.
      if (IsSigned(stub))
        Fail(kUsage, "--stub '" + path +
                         "' is a signed package; give the bare loader.exe, or "
                         "the package as it was before it was signed");
      WarnOfPackageAsStub(stub, path, iconGiven);
      stub.resize(static_cast<std::size_t>(table.OffsetPayload));
    }
  }
  std::fill(stub.begin() + kMarkerOffset, stub.begin() + kMarkerOffset + kMarkerSize, 0);
  return stub;
}

// The stub, a loader, with the product's icon and version information.
Bytes WithProductResources(Bytes stub, const std::string& path, const ProductDetails& product) {
  // Format errors become a usage failure that names the stub. Fail throws, so the catch branch
  // needs no return value.
  try {
    return ApplyProductResources(stub, product);
  } catch (const pe::EPeFormatError& error) {
    Fail(kUsage, "--stub '" + path + "' cannot be used: " + std::string(error.Text()));
  }
}

// Builds the header in layers, each applied over the one before: the defaults with the application
// name, the 53 fixed bytes, the prompt bit, then strings 2 to 7. appName must already be in the
// package's code page, while the other strings are converted here.
SetupRecordFields HeaderFields(const BuildOptions& o, const std::string& appName,
                               unsigned codePage) {
  SetupRecordFields header = MakeSetupHeaderFields(appName, false);
  // Replaces all fixed bytes at once, so it has to come before the prompt bit is set; the other
  // way round --skip-prompt would be lost.
  if (o.fixedHex)
    header.fixed = ParseHex(*o.fixedHex);
  // Only adds the bit, so the other bits given with --header-fixed stay. Without --skip-prompt, a
  // bit set in those digits still counts.
  if (o.skipPrompt)
    header.fixed[kSkipStartupPromptByte] |= kSkipStartupPromptBit;
  for (const std::string& item : o.headerStrings) {
    std::size_t equals = item.find('=');
    // N is a single character in front of the first equals sign. "3=Foo" gives n = 3 and the text
    // "Foo"; "12=Foo" has its sign at 2 and "Foo" has none, so both give -1 and are refused.
    // Further equals signs belong to the text.
    int n = equals == 1 ? item[0] - '0' : -1;
    if (n < 2 || n > 7)
      Fail(kUsage, "--header-string '" + item +
                       "': write N=TEXT with N from 2 to 7 (string 1 is --app-name)");
    // The array counts from 0, so string 3 goes to index 2. When an N is repeated, the last one
    // wins.
    header.strings[static_cast<std::size_t>(n - 1)] =
        PackageText(item.substr(2), codePage, "--header-string " + item.substr(0, 1));
  }
  return header;
}

// The language and code page the package records, as inspect --json names them.
nlohmann::ordered_json RecordedJson(const TextChoice& texts) {
  return {{"codePage", texts.codePage},
          {"languageId", texts.language->id},
          {"language", texts.language->name},
          {"tag", texts.language->Tag()}};
}

// What build wrote, with inspect --json's names: the file, its size, the offset table, the
// regions and the setup data's parts, the payload against its record, the code page and language
// recorded, the warnings given, the stub's architecture.
void PrintBuildJson(const std::string& output, const BuiltPackage& built, const TextChoice& texts,
                    const EngineFacts& engine) {
  using Json = nlohmann::ordered_json;
  const OffsetTable& t = built.table;
  Json o;
  o["file"] = output;
  o["size"] = built.bytes.size();
  o["marker"] = {{"offsetTableOffset", built.marker.OffsetTableOffset}};
  o["offsetTable"] = OffsetTableJson(t);
  std::vector<Region> regions =
      ListRegions(built.marker, t, static_cast<std::int64_t>(built.bytes.size()));
  o["regions"] = RegionsJson(regions);
  if (std::optional<SetupDataParts> setupData = SplitSetupData(built.bytes, regions))
    o["setupData"] = SetupDataJson(*setupData);
  o["payload"] = PayloadJson(CheckPayload(built.bytes, built.marker, t));
  o["codePage"] = texts.codePage;
  // A stand-in without PE headers has no version information to record them in.
  if (pe::LooksLikePeImage(built.bytes))
    o["recorded"] = RecordedJson(texts);
  o["warnings"] = WarningsGiven();
  o["codePageRecorded"] = pe::LooksLikePeImage(built.bytes);
  if (pe::LooksLikePeImage(built.bytes)) {
    std::uint16_t machine = pe::PeImage(built.bytes).Machine();
    o["stub"] = {{"machine", machine}, {"architecture", pe::MachineName(machine)}};
  }
  o["engineRequiresAdministrator"] = engine.requiresAdministrator;
  std::cout << o.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n";
}

void Build(const BuildOptions& o) {
  TextChoice texts = ChooseTexts(o.language, o.codePage);
  unsigned codePage = texts.codePage;
  std::string stubPath = StubPath(o);
  const std::optional<std::string>& messagesPath = o.messages;
  RequireReplaceableOutput(o.output);
  RequireDistinctOutput(o.output, {{o.stub ? "--stub" : "the installed stub", stubPath},
                                   {"--engine", o.engine},
                                   {"--messages", messagesPath},
                                   {"--payload", o.payload},
                                   {"--setup-data", o.setupData},
                                   {"--icon", o.icon}});

  // The engine shows the name as well, so an empty one is refused even without the prompt.
  if (o.appName.empty())
    Fail(kUsage, "--app-name is empty; the prompt and the engine show it: name the application");
  RequireVisibleName(o.appName, "--app-name");
  std::string appName = PackageText(o.appName, codePage, "--app-name");
  if (appName.size() > kMaxTextLength)
    Fail(kUsage, "--app-name is " + std::to_string(appName.size()) + " bytes in code page " +
                     std::to_string(codePage) + "; the prompt shows at most 255");
  if (appName.find('\0') != std::string::npos)
    Fail(kUsage, "--app-name must not hold a zero byte");

  ProductDetails product;
  product.appName = o.appName;
  product.productName = o.productName;
  product.company = o.company;
  product.description = o.description;
  if (!product.description)
    product.description = DefaultFileDescription(texts, messagesPath, o.appName);
  // The texts' language and code page, for inspect and verify to read them back in.
  product.languageId = texts.language->id;
  product.codePage = static_cast<std::uint16_t>(codePage);
  product.copyright = o.copyright;
  product.originalFilename = PathText(PathOf(o.output).filename());
  if (o.version) {
    try {
      product.version = pe::VersionNumber::Parse(*o.version);
    } catch (const pe::EPeFormatError& error) {
      Fail(kUsage, "--version: " + std::string(error.Text()));
    }
  }
  SetupRecordFields header = HeaderFields(o, appName, codePage);
  bool prompts = (header.fixed[kSkipStartupPromptByte] & kSkipStartupPromptBit) == 0;
  Bytes record = EncodeSetupRecord(header);
  if (record.size() - 4 > kMaxRecordLength)
    Fail(kUsage, "the setup header strings add up to more than the loader reads (65535 bytes); "
                 "shorten --header-string texts");

  PackageParts parts;
  if (o.icon) {
    try {
      product.icon = pe::ParseIconFile(ReadInput(*o.icon, "--icon"));
    } catch (const pe::EPeFormatError& error) {
      Fail(kUsage, "--icon '" + *o.icon + "' cannot be used: " + std::string(error.Text()));
    }
  }
  parts.engine = ReadInput(o.engine, "--engine");
  RefuseLoaderAsEngine(parts.engine, o.engine);
  EngineFacts engine = CheckEngine(parts.engine, o.engine);
  Bytes stub = PrepareStub(ReadInput(stubPath, "--stub"), stubPath, o.icon.has_value());
  // Damaged headers are named where the stub is rewritten, with what to change.
  if (StubIdentity identity = IdentifyStub(stub); !identity.isLoader && identity.headersReadable)
    Fail(kUsage, "--stub '" + stubPath + "' is not a loader stub: it is " + identity.what +
                     "; give a loader.exe of this project" + InsteadOfStub(o));
  if (o.stub && o.archGiven)
    RequireArchitecture(stub, stubPath, o.arch);
  parts.stub = WithProductResources(std::move(stub), stubPath, product);
  if (o.payload)
    parts.payload = ReadInput(*o.payload, "--payload");
  parts.stub = RecordPayload(std::move(parts.stub), parts.payload, stubPath);
  // The name goes into the prompt only where the package shows one.
  parts.messagesBlock = EncodeCompressedBlock(
      CompileMessages(LoadMessageTexts(texts, messagesPath), MessagesOrigin(texts, messagesPath),
                      codePage, prompts ? std::optional(appName) : std::nullopt));
  parts.setupData = EncodeCompressedBlock(record);
  if (o.setupData) {
    Bytes more = ReadInput(*o.setupData, "--setup-data");
    parts.setupData.insert(parts.setupData.end(), more.begin(), more.end());
  }

  std::uint64_t total = parts.stub.size() + parts.payload.size() + parts.engine.size() +
                        parts.messagesBlock.size() + parts.setupData.size() + 1024;
  if (total > static_cast<std::uint64_t>(INT32_MAX))
    Fail(kUsage, "the package would pass 2 GiB, which its 32-bit offsets cannot address; "
                 "make --payload smaller");
  BuiltPackage built = BuildPackage(parts);
  if (pe::LooksLikePeImage(built.bytes))
    pe::UpdatePeChecksum(built.bytes); // over the whole file, package and marker included
  WriteOutput(o.output, built.bytes.data(), built.bytes.size());
  if (o.json) {
    PrintBuildJson(o.output, built, texts, engine);
    return;
  }
  const OffsetTable& t = built.table;
  std::cout << "wrote " << o.output << " (" << built.bytes.size() << " bytes): payload at "
            << t.OffsetPayload << ", engine at " << t.OffsetEngine << " (" << t.CompressedSizeEngine
            << " -> " << t.UncompressedSizeEngine << " bytes), messages at " << t.OffsetMessages
            << ", setup data at " << t.OffsetSetupData << ", offset table at "
            << built.marker.OffsetTableOffset << "\n";
  if (engine.requiresAdministrator)
    std::cout << "note: the engine's manifest asks for administrator rights; the loader will ask "
                 "for elevation (the user sees the system's prompt) and start itself elevated\n";
}

} // namespace

void AddBuildCommand(CLI::App& app, int& exitCode) {
  auto o = std::make_shared<BuildOptions>();
  CLI::App* build = app.add_subcommand(
      "build", "write a package: the loader stub with the product's icon and version "
               "information, and the engine, messages, setup data and payload behind it");
  build
      ->add_option("--stub", o->stub,
                   "a loader stub of this project (or a package built on one, whose package "
                   "is cut off with a warning), instead of the stub of --arch (the installed "
                   "one, or the one of the build tree pkgtool runs from); any other program is "
                   "refused")
      ->type_name("FILE");
  CLI::Option* arch =
      build
          ->add_option("--arch", o->arch,
                       "the stub to take (installed, or of the build tree): x86 (runs on every "
                       "Windows PC, ARM64 included) or x64")
          ->check(CLI::IsMember({"x86", "x64"}))
          ->capture_default_str()
          ->type_name("ARCH");
  build->add_option("--engine", o->engine, "the setup engine program (a Windows .exe) to embed")
      ->required()
      ->type_name("FILE");
  build
      ->add_option("--app-name", o->appName,
                   "the application's name (UTF-8), shown in the prompt (at most 255 bytes in "
                   "the code page: 255 Western characters, about 127 Japanese ones)")
      ->required()
      ->type_name("NAME");
  build
      ->add_option("--language", o->language,
                   "the language of the loader's texts, and its code page: a name, a BCP 47 tag "
                   "or a Windows culture name (japanese, ja, ja-JP; pkgtool languages lists "
                   "them; default: English)")
      ->type_name("NAME");
  build
      ->add_option("--codepage", o->codePage,
                   "the code page of the package's texts: that of your users' Windows (874, "
                   "1250 to 1258, 932, 936, 949, 950; default: the language's, 1252 for "
                   "English)")
      ->type_name("N");
  build
      ->add_option("--messages", o->messages,
                   "messages source (UTF-8, see pkgtool messages) whose texts replace those of "
                   "--language, or a binary messages file")
      ->type_name("FILE");
  build->add_flag("--skip-prompt", o->skipPrompt, "start the engine without asking");
  build
      ->add_option("--header-string", o->headerStrings,
                   "setup header string N (2 to 7), in UTF-8; repeatable")
      ->type_name("N=TEXT")
      ->type_size(1)
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  build->add_option("--header-fixed", o->fixedHex, "the header's 53 fixed bytes as 106 hex digits")
      ->type_name("HEX");
  build->add_option("--payload", o->payload, "data for the engine, passed on as its offset")
      ->type_name("FILE");
  build
      ->add_option("--setup-data", o->setupData,
                   "bytes appended behind the setup header's block, for the engine")
      ->type_name("FILE");
  build->add_option("--icon", o->icon, "the package's icon (.ico), instead of the loader's")
      ->type_name("FILE");
  build->add_option("--version", o->version, "file and product version X.Y.Z.W (default 0.0.0.0)")
      ->type_name("X.Y.Z.W");
  build->add_option("--product-name", o->productName, "ProductName (default: --app-name)")
      ->type_name("TEXT");
  build->add_option("--company", o->company, "CompanyName")->type_name("TEXT");
  build
      ->add_option("--description", o->description,
                   "FileDescription (default: the language's, \"<app name> Setup\" in English)")
      ->type_name("TEXT");
  build->add_option("--copyright", o->copyright, "LegalCopyright")->type_name("TEXT");
  build->add_option("-o", o->output, "the package to write")->required()->type_name("FILE");
  build->add_flag("--json", o->json,
                  "print what was written as one JSON object (the names of inspect --json)");
  build->callback([o, arch, &exitCode] {
    o->archGiven = arch->count() > 0;
    Build(*o);
    exitCode = kOk;
  });
}

} // namespace setup::pkgtool
