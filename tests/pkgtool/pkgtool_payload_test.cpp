// pkgtool and the payload record: build records the payload (read back here by independent
// tools, wrestool and sha256sum), verify and inspect call a changed, cut or grown payload
// damaged (exit 4) and a package without the record unchecked but sound, and a signature behind
// the package changes nothing.
#include "builder/package_writer.h"
#include "package_fixture.h"
#include "payload/payload_record.h"
#include "pe/pe_image.h"
#include "pkgtool_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <random>

namespace setup::test {
namespace {

class PkgtoolPayloadTest : public PkgtoolFolderTest {
protected:
  void SetUp() override {
    PkgtoolFolderTest::SetUp();
    std::mt19937 random(36);
    payload.resize(3000);
    for (std::uint8_t& byte : payload)
      byte = static_cast<std::uint8_t>(random());
    payloadFile = folder.Write("payload.bin", payload);
    ToolRun built = Tool(BuildArgs().AppName("Payload App").Payload(payloadFile));
    ASSERT_EQ(built.exitCode, 0) << built.err;
    std::string text = ReadText(package);
    bytes.assign(text.begin(), text.end());
    json = nlohmann::json::parse(Tool({"inspect", package.string(), "--json"}).out);
    payloadAt = json["offsetTable"]["offsetPayload"].get<std::size_t>();
  }

  // A shell command's standard output and exit code.
  std::pair<std::string, int> Sh(const std::string& command) {
    auto out = folder.Path() / "sh.txt";
    int status = std::system((command + " >'" + out.string() + "' 2>&1").c_str());
    return {ReadText(out), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
  }

  Bytes payload;
  std::filesystem::path payloadFile;
  Bytes bytes;
  nlohmann::json json;
  std::size_t payloadAt = 0;
};

TEST_F(PkgtoolPayloadTest, BuildRecordsThePayloadAsIndependentToolsReadIt) {
  // The digest as sha256sum computes it from the payload file.
  auto [sum, summed] = Sh("sha256sum '" + payloadFile.string() + "'");
  ASSERT_EQ(summed, 0) << sum;
  const std::string digest = sum.substr(0, 64);
  EXPECT_EQ(json["payload"]["state"], "as recorded");
  EXPECT_EQ(json["payload"]["record"]["sha256"], digest);
  EXPECT_EQ(json["payload"]["sha256"], digest);
  EXPECT_EQ(json["payload"]["record"]["offset"], payloadAt);
  EXPECT_EQ(json["payload"]["record"]["size"], 3000);
  EXPECT_EQ(json["payload"]["areaSize"], 3000);
  EXPECT_EQ(json["accepted"], true);

  // The resource as wrestool finds it: RT_RCDATA "SETUP_PAYLOAD", the documented 48 bytes.
  auto [raw, extracted] = Sh("wrestool -x --raw -t10 -n SETUP_PAYLOAD '" + package.string() + "'");
  ASSERT_EQ(extracted, 0) << raw;
  ASSERT_EQ(raw.size(), kPayloadRecordSize);
  EXPECT_EQ(raw.substr(0, 8), std::string("SPLR\x01\x00\x30\x00", 8));
  PayloadRecord record = DecodePayloadRecord(Bytes(raw.begin(), raw.end()));
  EXPECT_EQ(record.offset, static_cast<std::int32_t>(payloadAt));
  EXPECT_EQ(DigestHex(record.sha256), digest);

  ToolRun verified = Tool({"verify", package.string()});
  EXPECT_EQ(verified.exitCode, 0) << verified.err;
  EXPECT_EQ(FirstLine(verified.out), package.string() + ": ok\n");
  ToolRun inspected = Tool({"inspect", package.string()});
  EXPECT_NE(inspected.out.find("payload: as recorded: area of 3000 bytes at " +
                               std::to_string(payloadAt) + "; recorded 3000 bytes at " +
                               std::to_string(payloadAt) + ", SHA-256 " + digest + "\n"),
            std::string::npos)
      << inspected.out;
  EXPECT_NE(inspected.out.find("[ok] payload as recorded: 3000 bytes at "), std::string::npos);

  // Without --payload the empty payload is recorded.
  ToolRun empty = Tool(BuildArgs().AppName("A").Output(folder.Path() / "empty.exe"));
  ASSERT_EQ(empty.exitCode, 0) << empty.err;
  nlohmann::json emptyJson = nlohmann::json::parse(
      Tool({"inspect", (folder.Path() / "empty.exe").string(), "--json"}).out);
  EXPECT_EQ(emptyJson["payload"]["state"], "as recorded");
  EXPECT_EQ(emptyJson["payload"]["record"]["sha256"],
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST_F(PkgtoolPayloadTest, AChangedPayloadIsDamagedWhileTheLoaderWouldAcceptIt) {
  const std::string recorded = json["payload"]["record"]["sha256"];
  struct Row {
    const char* what;
    std::vector<std::size_t> at; // payload bytes to change
  };
  const Row rows[] = {
      {"its first byte", {0}},
      {"its last byte", {2999}},
      {"four bytes in the middle", {1500, 1501, 1502, 1503}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Bytes changed = bytes;
    Bytes changedPayload = payload;
    for (std::size_t at : row.at) {
      changed[payloadAt + at] ^= 0x40;
      changedPayload[at] ^= 0x40;
    }
    auto path = folder.Write("changed.exe", changed);
    const std::string line = "the payload is damaged (its SHA-256 is " +
                             DigestHex(Sha256Of(changedPayload)) + ", the record says " + recorded +
                             ")";
    ToolRun verified = Tool({"verify", path.string()});
    EXPECT_EQ(verified.exitCode, 4);
    EXPECT_EQ(verified.out, "");
    EXPECT_EQ(verified.err, "pkgtool: " + path.string() + ": " + line + "\n");
    ToolRun inspected = Tool({"inspect", path.string()});
    EXPECT_EQ(inspected.exitCode, 4);
    EXPECT_NE(inspected.out.find("[FAILED] payload as recorded: " + line), std::string::npos)
        << inspected.out;
    EXPECT_NE(inspected.out.find("the loader accepts this package, but its payload is damaged"),
              std::string::npos)
        << inspected.out;
    nlohmann::json changedJson =
        nlohmann::json::parse(Tool({"inspect", path.string(), "--json"}).out);
    EXPECT_EQ(changedJson["accepted"], false);
    EXPECT_EQ(changedJson["payload"]["state"], "damaged");
    // Every check the loader makes still passes.
    for (const auto& check : changedJson["checks"])
      EXPECT_EQ(check["passed"], check["name"] != "payload as recorded") << check["name"];
  }
}

// A payload cut or grown by a byte, with the rest of the package laid out to match (as a tool
// that rewrote the package around the signed stub would): only the extent tells a grown one.
TEST_F(PkgtoolPayloadTest, ACutOrGrownPayloadIsDamaged) {
  Bytes stubPart(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(payloadAt));
  std::fill(stubPart.begin() + kMarkerOffset, stubPart.begin() + kMarkerOffset + kMarkerSize, 0);
  Bytes cut(payload.begin(), payload.end() - 1), grown = payload;
  grown.push_back(0);
  for (const auto& [what, packed, size] :
       {std::tuple{"cut", cut, 2999}, std::tuple{"grown", grown, 3001}}) {
    SCOPED_TRACE(what);
    FixtureOptions options;
    options.stub = stubPart;
    options.payload = packed;
    auto path = folder.Write("resized.exe", BuildPackage(SoundParts(options)).bytes);
    ToolRun verified = Tool({"verify", path.string()});
    EXPECT_EQ(verified.exitCode, 4);
    EXPECT_EQ(verified.err, "pkgtool: " + path.string() +
                                ": the payload is damaged (the payload area is " +
                                std::to_string(size) + " bytes, the record says 3000)\n");
  }
}

TEST_F(PkgtoolPayloadTest, APackageWithoutTheRecordStillPassesUnchecked) {
  Bytes unrecorded = bytes;
  ForgetPayloadRecord(unrecorded);
  unrecorded[payloadAt] ^= 0x01; // nothing to tell it by
  auto path = folder.Write("old.exe", unrecorded);
  ToolRun verified = Tool({"verify", path.string()});
  EXPECT_EQ(verified.exitCode, 0) << verified.err;
  EXPECT_EQ(FirstLine(verified.out), path.string() + ": ok; " + kPayloadNotRecorded + "\n");
  EXPECT_EQ(verified.err, "");
  ToolRun inspected = Tool({"inspect", path.string()});
  EXPECT_EQ(inspected.exitCode, 0);
  EXPECT_NE(inspected.out.find("payload: not recorded: area of 3000 bytes at " +
                               std::to_string(payloadAt) + "\n  " + kPayloadNotRecorded + "\n"),
            std::string::npos)
      << inspected.out;
  EXPECT_NE(inspected.out.find("the loader accepts this package\n"), std::string::npos);
}

TEST_F(PkgtoolPayloadTest, ASignedPackageChecksAsItWasBuilt) {
  auto key = folder.Path() / "key.pem", cert = folder.Path() / "cert.pem";
  auto signedPackage = folder.Path() / "signed.exe";
  auto [made, madeCode] = Sh("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "
                             "'/CN=Test Publisher' -keyout '" +
                             key.string() + "' -out '" + cert.string() + "'");
  ASSERT_EQ(madeCode, 0) << made;
  auto [signedOut, signedCode] =
      Sh("osslsigncode sign -certs '" + cert.string() + "' -key '" + key.string() + "' -in '" +
         package.string() + "' -out '" + signedPackage.string() + "'");
  ASSERT_EQ(signedCode, 0) << signedOut;
  ToolRun verified = Tool({"verify", signedPackage.string()});
  EXPECT_EQ(verified.exitCode, 0) << verified.err;
  EXPECT_EQ(FirstLine(verified.out), signedPackage.string() + ": ok\n");
  nlohmann::json signedJson =
      nlohmann::json::parse(Tool({"inspect", signedPackage.string(), "--json"}).out);
  EXPECT_EQ(signedJson["signature"]["signed"], true);
  EXPECT_EQ(signedJson["payload"]["state"], "as recorded");

  std::string text = ReadText(signedPackage);
  Bytes changed(text.begin(), text.end());
  changed[payloadAt + 7] ^= 0x01;
  auto path = folder.Write("signed-changed.exe", changed);
  ToolRun damaged = Tool({"verify", path.string()});
  EXPECT_EQ(damaged.exitCode, 4);
  EXPECT_NE(damaged.err.find("the payload is damaged (its SHA-256 is "), std::string::npos)
      << damaged.err;
}

} // namespace
} // namespace setup::test
