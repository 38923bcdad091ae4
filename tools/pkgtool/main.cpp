// pkgtool: builds, inspects and verifies setup packages, and converts messages files.
//
// Exit codes: 0 done; 1 the output could not be written; 2 a usage error or an input that does
// not fit the package format; 3 an input could not be read; 4 the package is damaged.
#include "builder/messages_writer.h"
#include "builder/package_writer.h"
#include "builder/setup_header_writer.h"
#include "errors/exception.h"
#include "messages/setup_messages.h"
#include "messages_source.h"
#include "package_check.h"
#include "pe/pe_image.h"
#include "product_resources.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <stdlib.h> // _pgmptr
#endif

namespace setup::pkgtool {
namespace {

namespace fs = std::filesystem;

enum ExitCode { kOk = 0, kWriteFailed = 1, kUsage = 2, kUnreadable = 3, kDamaged = 4 };

// A failure that ends the command with one line on stderr and its exit code.
struct Failure {
  ExitCode code;
  std::string message;
};

[[noreturn]] void Fail(ExitCode code, const std::string& message) {
  throw Failure{code, message};
}

Bytes ReadInput(const std::string& path, const char* what) {
  std::error_code error;
  if (fs::is_directory(path, error))
    Fail(kUnreadable, std::string("cannot read ") + what + " '" + path + "': it is a folder");
  std::ifstream in(path, std::ios::binary);
  if (!in)
    Fail(kUnreadable,
         std::string("cannot read ") + what + " '" + path + "': " + std::strerror(errno));
  try {
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  } catch (const std::ios_base::failure& failure) {
    Fail(kUnreadable, std::string("cannot read ") + what + " '" + path + "': " + failure.what());
  }
}

// Where an installed pkgtool keeps the loader stub and its messages: share/<project> beside
// the bin folder it runs from.
fs::path InstalledDataFolder() {
  std::error_code error;
  fs::path program;
#ifdef _WIN32
  if (_pgmptr != nullptr) // the C run-time's full path of the program
    program = _pgmptr;
#else
  program = fs::read_symlink("/proc/self/exe", error);
#endif
  return program.parent_path().parent_path() / "share" / SETUP_PROJECT_NAME;
}

std::string StubPath(std::optional<std::string> given) {
  if (given)
    return *given;
  fs::path installed = InstalledDataFolder() / "loader.exe";
  std::error_code error;
  if (!fs::is_regular_file(installed, error))
    Fail(kUsage,
         "missing --stub: no installed loader.exe at '" + installed.string() + "' (see --help)");
  return installed.string();
}

// Writes through a temporary file beside `path` and renames it, so that a failure never leaves
// a half-written file under the final name.
void WriteOutput(const std::string& path, const void* data, std::size_t size) {
  fs::path target(path);
  fs::path partial = target;
  partial += ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    if (!out) {
      std::error_code ignored;
      fs::remove(partial, ignored);
      Fail(kWriteFailed, "cannot write '" + path + "'");
    }
  }
  std::error_code error;
  fs::rename(partial, target, error);
  if (error) { // some systems do not replace an existing file by renaming
    fs::remove(target, error);
    fs::rename(partial, target, error);
  }
  if (error) {
    fs::remove(partial, error);
    Fail(kWriteFailed, "cannot write '" + path + "': " + error.message());
  }
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  if (fs::exists(a, error) && fs::exists(b, error))
    return fs::equivalent(a, b, error);
  return fs::weakly_canonical(a, error) == fs::weakly_canonical(b, error);
}

// A tiny option parser: "--name value", "--flag", "-o value" and positional arguments.
class Arguments {
public:
  Arguments(int argc, char** argv, int first) {
    for (int i = first; i < argc; ++i)
      items_.emplace_back(argv[i]);
  }
  bool Flag(const std::string& name) {
    for (auto it = items_.begin(); it != items_.end(); ++it)
      if (*it == name) {
        items_.erase(it);
        return true;
      }
    return false;
  }
  std::vector<std::string> Values(const std::string& name) {
    std::vector<std::string> values;
    for (std::size_t i = 0; i < items_.size();) {
      if (items_[i] != name) {
        ++i;
        continue;
      }
      if (i + 1 >= items_.size())
        Fail(kUsage, name + " needs a value");
      values.push_back(items_[i + 1]);
      items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i),
                   items_.begin() + static_cast<std::ptrdiff_t>(i + 2));
    }
    return values;
  }
  std::optional<std::string> Value(const std::string& name) {
    std::vector<std::string> values = Values(name);
    if (values.size() > 1)
      Fail(kUsage, name + " is given more than once");
    return values.empty() ? std::nullopt : std::optional(values[0]);
  }
  std::string Required(const std::string& name) {
    std::optional<std::string> value = Value(name);
    if (!value)
      Fail(kUsage, "missing " + name + " (see --help)");
    return *value;
  }
  // What is left must be exactly `count` positional arguments.
  std::vector<std::string> Positional(std::size_t count) {
    for (const std::string& item : items_)
      if (item.size() > 1 && item[0] == '-')
        Fail(kUsage, "unknown option " + item + " (see --help)");
    if (items_.size() != count)
      Fail(kUsage, "expected " + std::to_string(count) + " file argument(s) (see --help)");
    return items_;
  }

private:
  std::vector<std::string> items_;
};

const char* kBuildHelp =
    "usage: pkgtool build [--stub LOADER.exe] --engine ENGINE.exe --app-name NAME [options] -o "
    "OUT.exe\n"
    "Writes a package: the loader stub, its icon and version information set for the product,\n"
    "with the package appended (payload, engine stream, messages, setup data, offset table).\n"
    "  --stub FILE            the bare loader (its bytes 0x30-0x3B must be free); default: the\n"
    "                         installed loader.exe\n"
    "  --engine FILE          the setup engine program to embed\n"
    "  --app-name NAME        the application's name, shown in the startup prompt (<= 255 chars)\n"
    "  --messages FILE        messages source (see pkgtool messages) or binary messages file;\n"
    "                         default: the installed default.txt, else the loader's own texts\n"
    "  --skip-prompt          start the engine without asking\n"
    "  --header-string N=TEXT setup header string N (2 to 7); repeatable\n"
    "  --header-fixed HEX     the header's 53 fixed bytes as 106 hex digits\n"
    "  --payload FILE         data for the engine, passed on as the payload offset\n"
    "  --setup-data FILE      bytes appended behind the setup header's block, for the engine\n"
    "  --icon FILE.ico        the package's icon (replaces the loader's)\n"
    "  --version X.Y.Z.W      file and product version (default 0.0.0.0)\n"
    "  --product-name TEXT    ProductName (default: --app-name)\n"
    "  --company TEXT         CompanyName\n"
    "  --description TEXT     FileDescription (default: \"<app name> Setup\")\n"
    "  --copyright TEXT       LegalCopyright\n"
    "  -o FILE                the package to write\n";
const char* kInspectHelp =
    "usage: pkgtool inspect FILE [--json]\n"
    "Prints the package's records, regions, messages and setup header, the program's manifest,\n"
    "icon sizes and version information, and every check the loader makes, without running\n"
    "anything. Exit 4 when a check fails.\n";
const char* kVerifyHelp =
    "usage: pkgtool verify FILE\n"
    "Exit 0 when the loader would accept the package up to the engine start; otherwise prints\n"
    "the first failed check and exits 4.\n";
const char* kMessagesHelp =
    "usage: pkgtool messages compile SOURCE.txt -o MESSAGES.bin\n"
    "       pkgtool messages decompile MESSAGES.bin -o SOURCE.txt\n"
    "Source format: one N=text line per message (N from 0 to 144); lines starting with # are\n"
    "comments. Escapes: \\n line break, \\\\ backslash, \\xHH any other byte.\n";
const char* kMainHelp = "usage: pkgtool build|inspect|verify|messages ... (--help on each)\n";

std::vector<std::string> LoadMessageTexts(const std::string& path) {
  Bytes file = ReadInput(path, "messages");
  try {
    if (file.size() >= kMessagesIdSize &&
        std::memcmp(file.data(), kMessagesId, kMessagesIdSize) == 0)
      return ParseMessagesBinary(file);
    return ParseMessagesSource(std::string(file.begin(), file.end()));
  } catch (const SourceError& error) {
    Fail(kUsage, path + ": " + error.what());
  }
}

Bytes CompileMessages(const std::vector<std::string>& texts, const std::string& from) {
  Bytes file;
  try {
    file = BuildMessagesFile(texts);
  } catch (const std::invalid_argument& error) {
    Fail(kUsage, from + ": " + error.what() + "; the loader takes at most 65528 bytes of messages");
  }
  if (file.size() > kMaxMessagesSize)
    Fail(kUsage, from + ": the messages file would be " + std::to_string(file.size()) +
                     " bytes; the loader takes at most 65528: shorten the texts");
  for (std::size_t i = 0; i < texts.size(); ++i)
    if (texts[i].size() > kMaxTextLength)
      std::cerr << "pkgtool: note: message " << i << " is longer than 255 characters; the loader"
                << " shows only the first 255\n";
  return file;
}

Bytes ParseHex(const std::string& hex) {
  if (hex.size() != 2 * kSetupHeaderFixedSize)
    Fail(kUsage, "--header-fixed takes exactly 106 hex digits (53 bytes), not " +
                     std::to_string(hex.size()));
  Bytes bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    std::size_t used = 0;
    int value = -1;
    try {
      value = std::stoi(hex.substr(i, 2), &used, 16);
    } catch (...) {
    }
    if (used != 2 || value < 0)
      Fail(kUsage, "--header-fixed: '" + hex.substr(i, 2) + "' is not a hex byte");
    bytes.push_back(static_cast<std::uint8_t>(value));
  }
  return bytes;
}

// A stub that already carries a sound package is cut back to the loader in front of it.
Bytes PrepareStub(Bytes stub, const std::string& path) {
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
        table.OffsetPayload <= marker.OffsetTableOffset)
      stub.resize(static_cast<std::size_t>(table.OffsetPayload));
  }
  std::fill(stub.begin() + kMarkerOffset, stub.begin() + kMarkerOffset + kMarkerSize, 0);
  return stub;
}

// The stub with the product's icon and version information. A stub that is no PE image (a test
// stand-in) keeps its bytes, unless an icon or a version was asked for.
Bytes WithProductResources(Bytes stub, const std::string& path, const ProductDetails& product,
                           bool asked) {
  if (!pe::LooksLikePeImage(stub)) {
    if (asked)
      Fail(kUsage,
           "--stub '" + path + "' has no PE header, so it cannot take an icon or a version");
    return stub;
  }
  try {
    return ApplyProductResources(stub, product);
  } catch (const pe::EPeFormatError& error) {
    Fail(kUsage, "--stub '" + path + "': " + std::string(error.Text()));
  }
}

int Build(Arguments args) {
  if (args.Flag("--help")) {
    std::cout << kBuildHelp;
    return kOk;
  }
  std::string stubPath = StubPath(args.Value("--stub"));
  std::string enginePath = args.Required("--engine");
  std::string appName = args.Required("--app-name");
  std::optional<std::string> messagesPath = args.Value("--messages");
  bool skipPrompt = args.Flag("--skip-prompt");
  std::vector<std::string> strings = args.Values("--header-string");
  std::optional<std::string> fixedHex = args.Value("--header-fixed");
  std::optional<std::string> payloadPath = args.Value("--payload");
  std::optional<std::string> setupDataPath = args.Value("--setup-data");
  ProductDetails product;
  product.appName = appName;
  std::optional<std::string> iconPath = args.Value("--icon");
  std::optional<std::string> version = args.Value("--version");
  product.productName = args.Value("--product-name");
  product.company = args.Value("--company");
  product.description = args.Value("--description");
  product.copyright = args.Value("--copyright");
  std::string output = args.Required("-o");
  args.Positional(0);
  product.originalFilename = fs::path(output).filename().string();
  if (version) {
    try {
      product.version = pe::VersionNumber::Parse(*version);
    } catch (const pe::EPeFormatError& error) {
      Fail(kUsage, "--version: " + std::string(error.Text()));
    }
  }

  for (const std::optional<std::string>& input :
       {std::optional(stubPath), std::optional(enginePath), messagesPath, payloadPath,
        setupDataPath, iconPath})
    if (input && SameFile(*input, output))
      Fail(kUsage, "-o '" + output + "' is also an input; write the package elsewhere");
  if (appName.size() > kMaxTextLength)
    Fail(kUsage, "--app-name is " + std::to_string(appName.size()) +
                     " characters; the prompt shows at most 255");
  if (appName.find('\0') != std::string::npos)
    Fail(kUsage, "--app-name must not hold a zero byte");

  SetupRecordFields header = MakeSetupHeaderFields(appName, false);
  if (fixedHex)
    header.fixed = ParseHex(*fixedHex);
  if (skipPrompt)
    header.fixed[kSkipStartupPromptByte] |= kSkipStartupPromptBit;
  for (const std::string& item : strings) {
    std::size_t equals = item.find('=');
    int n = equals == 1 ? item[0] - '0' : -1;
    if (n < 2 || n > 7)
      Fail(kUsage, "--header-string '" + item +
                       "': write N=TEXT with N from 2 to 7 (string 1 is "
                       "--app-name)");
    header.strings[static_cast<std::size_t>(n - 1)] = item.substr(2);
  }
  Bytes record = EncodeSetupRecord(header);
  if (record.size() - 4 > kMaxRecordLength)
    Fail(kUsage, "the setup header strings add up to more than the loader reads (65535 bytes); "
                 "shorten --header-string texts");

  PackageParts parts;
  if (iconPath) {
    try {
      product.icon = pe::ParseIconFile(ReadInput(*iconPath, "--icon"));
    } catch (const pe::EPeFormatError& error) {
      Fail(kUsage, "--icon '" + *iconPath + "': " + std::string(error.Text()));
    }
  }
  parts.stub =
      WithProductResources(PrepareStub(ReadInput(stubPath, "--stub"), stubPath), stubPath, product,
                           iconPath || version || product.productName || product.company ||
                               product.description || product.copyright);
  parts.engine = ReadInput(enginePath, "--engine");
  if (payloadPath)
    parts.payload = ReadInput(*payloadPath, "--payload");
  if (!messagesPath && fs::is_regular_file(InstalledDataFolder() / "default.txt"))
    messagesPath = (InstalledDataFolder() / "default.txt").string();
  std::vector<std::string> texts =
      messagesPath ? LoadMessageTexts(*messagesPath) : DefaultMessageTexts();
  parts.messagesBlock =
      EncodeCompressedBlock(CompileMessages(texts, messagesPath.value_or("default messages")));
  parts.setupData = EncodeCompressedBlock(record);
  if (setupDataPath) {
    Bytes more = ReadInput(*setupDataPath, "--setup-data");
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
  WriteOutput(output, built.bytes.data(), built.bytes.size());
  const OffsetTable& t = built.table;
  std::cout << "wrote " << output << " (" << built.bytes.size() << " bytes): payload at "
            << t.OffsetPayload << ", engine at " << t.OffsetEngine << " (" << t.CompressedSizeEngine
            << " -> " << t.UncompressedSizeEngine << " bytes), messages at " << t.OffsetMessages
            << ", setup data at " << t.OffsetSetupData << ", offset table at "
            << built.marker.OffsetTableOffset << "\n";
  return kOk;
}

PackageReport CheckOrFail(const std::string& path) {
  try {
    return CheckPackage(path);
  } catch (const Exception& error) {
    Fail(kUnreadable, "cannot read '" + path + "': " + std::string(error.Text()));
  }
}

// Package texts are single-byte: each byte above 0x7E stands for the character of the same
// code (Latin-1). Resource texts are UTF-8 already and pass through.
enum class TextKind { SingleByte, Utf8 };

std::string JsonString(const std::string& text, TextKind kind = TextKind::SingleByte) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      if (c < 0x20 || (c >= 0x7F && kind == TextKind::SingleByte)) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
        out += escaped;
      } else {
        out += static_cast<char>(c);
      }
    }
  }
  return out + "\"";
}

std::string IconSize(const pe::IconGroupEntry& icon) {
  return std::to_string(icon.width) + "x" + std::to_string(icon.height);
}

void PrintResourcesJson(std::ostringstream& o, const ResourceReport& r) {
  auto text = [](const std::string& value) { return JsonString(value, TextKind::Utf8); };
  o << ",\"resources\":{\"peImage\":" << (r.isPeImage ? "true" : "false");
  if (!r.problem.empty())
    o << ",\"problem\":" << text(r.problem);
  if (r.manifest)
    o << ",\"manifest\":" << text(*r.manifest);
  o << ",\"iconGroup\":" << text(r.iconGroup) << ",\"icons\":[";
  for (std::size_t i = 0; i < r.icons.size(); ++i)
    o << (i ? "," : "") << "{\"width\":" << r.icons[i].width << ",\"height\":" << r.icons[i].height
      << ",\"bitCount\":" << r.icons[i].bitCount << ",\"bytes\":" << r.icons[i].size << "}";
  o << "]";
  if (r.version) {
    o << ",\"versionInfo\":{\"fileVersion\":" << text(r.version->fileVersion.Text())
      << ",\"productVersion\":" << text(r.version->productVersion.Text()) << ",\"strings\":{";
    for (std::size_t i = 0; i < r.version->strings.size(); ++i)
      o << (i ? "," : "") << text(r.version->strings[i].first) << ":"
        << text(r.version->strings[i].second);
    o << "}}";
  }
  o << "}";
}

void PrintResourcesText(const ResourceReport& r) {
  if (!r.isPeImage) {
    std::cout << "resources: none (no PE header)\n";
    return;
  }
  std::cout << "resources:" << (r.problem.empty() ? "" : " damaged: " + r.problem) << "\n";
  if (r.manifest) {
    std::cout << "  manifest (" << r.manifest->size() << " bytes):\n";
    std::istringstream lines(*r.manifest);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r')
        line.pop_back();
      std::cout << "    " << line << "\n";
    }
  }
  if (!r.icons.empty()) {
    std::cout << "  icon " << r.iconGroup << ":";
    for (const pe::IconGroupEntry& icon : r.icons)
      std::cout << " " << IconSize(icon) << " (" << icon.bitCount << "-bit, " << icon.size
                << " bytes)";
    std::cout << "\n";
  }
  if (r.version) {
    std::cout << "  version information: file " << r.version->fileVersion.Text() << ", product "
              << r.version->productVersion.Text() << "\n";
    for (const auto& [key, value] : r.version->strings)
      std::cout << "    " << key << ": \"" << value << "\"\n";
  }
}

void PrintJson(const PackageReport& r, const ResourceReport& resources) {
  std::ostringstream o;
  o << "{\"file\":" << JsonString(r.path) << ",\"size\":" << r.fileSize;
  o << ",\"accepted\":" << (r.Passed() ? "true" : "false");
  if (r.marker)
    o << ",\"marker\":{\"id\":"
      << JsonString(std::string(r.marker->MarkerId, r.marker->MarkerId + 4))
      << ",\"offsetTableOffset\":" << r.marker->OffsetTableOffset
      << ",\"notOffsetTableOffset\":" << r.marker->NotOffsetTableOffset << "}";
  if (r.table) {
    const OffsetTable& t = *r.table;
    o << ",\"offsetTable\":{\"totalSize\":" << t.TotalSize << ",\"offsetEngine\":" << t.OffsetEngine
      << ",\"compressedSizeEngine\":" << t.CompressedSizeEngine
      << ",\"uncompressedSizeEngine\":" << t.UncompressedSizeEngine
      << ",\"adlerEngine\":" << t.AdlerEngine << ",\"offsetMessages\":" << t.OffsetMessages
      << ",\"offsetSetupData\":" << t.OffsetSetupData << ",\"offsetPayload\":" << t.OffsetPayload
      << "}";
  }
  o << ",\"regions\":[";
  for (std::size_t i = 0; i < r.regions.size(); ++i)
    o << (i ? "," : "") << "{\"name\":" << JsonString(r.regions[i].name)
      << ",\"offset\":" << r.regions[i].offset << ",\"size\":" << r.regions[i].size << "}";
  o << "]";
  if (r.messagesHeader) {
    const MessagesHeader& h = *r.messagesHeader;
    o << ",\"messagesHeader\":{\"messageCount\":" << h.MessageCount
      << ",\"messagesSize\":" << h.MessagesSize << ",\"padLength\":" << h.PadLength
      << ",\"lengthsAdler\":" << h.LengthsAdler << ",\"textsAdler\":" << h.TextsAdler << "}";
    o << ",\"messages\":{";
    for (std::size_t i = 0; i < r.messages.size(); ++i)
      o << (i ? "," : "") << "\"" << r.messages[i].first
        << "\":" << JsonString(r.messages[i].second);
    o << "}";
  }
  if (r.setupHeader) {
    o << ",\"setupHeader\":{\"strings\":[";
    for (std::size_t i = 0; i < r.setupHeader->strings.size(); ++i)
      o << (i ? "," : "") << JsonString(r.setupHeader->strings[i].value_or(""));
    o << "],\"skipStartupPrompt\":" << (r.setupHeader->SkipStartupPrompt() ? "true" : "false")
      << "}";
  }
  if (r.engineSize)
    o << ",\"engineDecodedSize\":" << *r.engineSize;
  if (r.engineAdler)
    o << ",\"engineAdler\":" << *r.engineAdler;
  o << ",\"checks\":[";
  for (std::size_t i = 0; i < r.checks.size(); ++i)
    o << (i ? "," : "") << "{\"name\":" << JsonString(r.checks[i].name)
      << ",\"passed\":" << (r.checks[i].passed ? "true" : "false")
      << ",\"detail\":" << JsonString(r.checks[i].detail) << "}";
  o << "]";
  PrintResourcesJson(o, resources);
  o << "}\n";
  std::cout << o.str();
}

void PrintText(const PackageReport& r, const ResourceReport& resources) {
  std::cout << "file: " << r.path << " (" << r.fileSize << " bytes)\n";
  if (r.marker)
    std::cout << "marker at 0x30: id \"" << std::string(r.marker->MarkerId, r.marker->MarkerId + 4)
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
  }
  if (r.messagesHeader) {
    const MessagesHeader& h = *r.messagesHeader;
    std::cout << "messages header: count " << h.MessageCount << ", size " << h.MessagesSize
              << ", pad " << h.PadLength << ", LengthsAdler " << h.LengthsAdler << ", TextsAdler "
              << h.TextsAdler << "\n";
    for (const auto& [number, text] : r.messages)
      std::cout << "  message " << number << ": \"" << text << "\"\n";
  }
  if (r.setupHeader) {
    std::cout << "setup header:\n";
    for (std::size_t i = 0; i < r.setupHeader->strings.size(); ++i)
      std::cout << "  string " << i + 1 << (i == 0 ? " (AppName)" : "") << ": \""
                << r.setupHeader->strings[i].value_or("") << "\"\n";
    std::cout << "  SkipStartupPrompt: " << (r.setupHeader->SkipStartupPrompt() ? "yes" : "no")
              << "\n";
  }
  PrintResourcesText(resources);
  std::cout << "checks:\n";
  for (const Check& check : r.checks)
    std::cout << "  [" << (check.passed ? "ok" : "FAILED") << "] " << check.name
              << (check.detail.empty() ? "" : ": " + check.detail) << "\n";
  std::cout << (r.Passed() ? "the loader accepts this package\n"
                           : "the loader refuses this package\n");
}

int Inspect(Arguments args) {
  if (args.Flag("--help")) {
    std::cout << kInspectHelp;
    return kOk;
  }
  bool json = args.Flag("--json");
  std::string path = args.Positional(1)[0];
  PackageReport report = CheckOrFail(path);
  ResourceReport resources = ReadResources(ReadInput(path, "the file"));
  json ? PrintJson(report, resources) : PrintText(report, resources);
  return report.Passed() ? kOk : kDamaged;
}

int Verify(Arguments args) {
  if (args.Flag("--help")) {
    std::cout << kVerifyHelp;
    return kOk;
  }
  std::string path = args.Positional(1)[0];
  PackageReport report = CheckOrFail(path);
  if (report.Passed()) {
    std::cout << path << ": ok\n";
    return kOk;
  }
  const Check* failed = report.FirstFailure();
  std::cerr << "pkgtool: " << path << ": " << (failed ? failed->name : "incomplete") << " failed"
            << (failed && !failed->detail.empty() ? ": " + failed->detail : "") << "\n";
  return kDamaged;
}

int Messages(int argc, char** argv) {
  std::string verb = argc > 2 ? argv[2] : "";
  Arguments args(argc, argv, 3);
  if (verb == "--help" || args.Flag("--help")) {
    std::cout << kMessagesHelp;
    return kOk;
  }
  if (verb != "compile" && verb != "decompile")
    Fail(kUsage, "messages: say compile or decompile (see --help)");
  std::string output = args.Required("-o");
  std::string input = args.Positional(1)[0];
  if (SameFile(input, output))
    Fail(kUsage, "-o '" + output + "' is also the input; write elsewhere");
  Bytes bytes = ReadInput(input, "input");
  if (verb == "compile") {
    std::vector<std::string> texts;
    try {
      texts = ParseMessagesSource(std::string(bytes.begin(), bytes.end()));
    } catch (const SourceError& error) {
      Fail(kUsage, input + ": " + error.what());
    }
    Bytes file = CompileMessages(texts, input);
    WriteOutput(output, file.data(), file.size());
  } else {
    std::string source;
    try {
      source = FormatMessagesSource(ParseMessagesBinary(bytes));
    } catch (const SourceError& error) {
      Fail(kDamaged, input + ": " + error.what());
    }
    WriteOutput(output, source.data(), source.size());
  }
  return kOk;
}

int Main(int argc, char** argv) {
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "build")
    return Build(Arguments(argc, argv, 2));
  if (command == "inspect")
    return Inspect(Arguments(argc, argv, 2));
  if (command == "verify")
    return Verify(Arguments(argc, argv, 2));
  if (command == "messages")
    return Messages(argc, argv);
  if (command == "--help" || command == "-h") {
    std::cout << kMainHelp;
    return kOk;
  }
  Fail(kUsage, command.empty() ? "no command given; " + std::string(kMainHelp)
                               : "unknown command '" + command + "'; " + kMainHelp);
}

} // namespace
} // namespace setup::pkgtool

int main(int argc, char** argv) {
  try {
    return setup::pkgtool::Main(argc, argv);
  } catch (const setup::pkgtool::Failure& failure) {
    std::string message = failure.message;
    while (!message.empty() && message.back() == '\n')
      message.pop_back();
    std::cerr << "pkgtool: " << message << "\n";
    return failure.code;
  } catch (const std::exception& error) {
    std::cerr << "pkgtool: " << error.what() << "\n";
    return setup::pkgtool::kWriteFailed;
  }
}
