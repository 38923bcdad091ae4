/*
 * Turns a few options into the parts of a sound package, and alters a finished one in a single
 * place. SoundParts takes the stub, payload and engine as given and runs the texts and header
 * fields through the builder's own encoders, so the parts follow a change of format there. The
 * sample engine's bytes depend only on its size and seed, so a test can make them again.
 */
#include "package_fixture.h"

#include "payload/payload_record.h"

#include "pe_fixture.h"

#include <algorithm>
#include <random>
#include <stdexcept>

namespace setup::test {

std::vector<std::string> TestMessageTexts() {
  std::vector<std::string> texts(kMessageCount);
  for (int i = 0; i < kMessageCount; ++i)
    texts[static_cast<std::size_t>(i)] = "Message " + std::to_string(i);
  texts[2] = ""; // an empty text is a set entry all the same
  // These replace numbered texts the loop has set, so they must come after it.
  texts[kMsgErrorCaption] = "Test error caption";
  texts[kMsgTempFileFailed] = "Test: no temporary file";
  texts[kMsgEngineStartFailed] = "Test: engine did not start";
  texts[kMsgPromptCaption] = "Test setup caption";
  texts[kMsgSetupCorrupt] = "Test: the package is damaged!";
  texts[kMsgStartupPrompt] = "Install %1 now?";
  return texts;
}

Bytes SampleEngine(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes;
  bytes.reserve(size);
  bytes.push_back('M');
  bytes.push_back('Z');
  while (bytes.size() < size) {
    std::size_t run = random() % 64;
    if (random() % 2 == 0)
      bytes.insert(bytes.end(), run, static_cast<std::uint8_t>(random() % 4));
    else
      for (std::size_t i = 0; i < run; ++i)
        bytes.push_back(static_cast<std::uint8_t>(random()));
  }
  // The last run may pass the end: at size 100 with 99 bytes filled, a run of 63 makes 162, cut
  // back here. A size below 2 cuts into the MZ mark.
  bytes.resize(size);
  return bytes;
}

Bytes FakeStub() {
  return MakePeImage(SampleStubLayout());
}

PackageParts SoundParts(const FixtureOptions& options) {
  PackageParts parts;
  parts.stub = options.stub;
  parts.payload = options.payload;
  parts.engine = options.engine;
  parts.messagesBlock = EncodeCompressedBlock(BuildMessagesFile(options.messages));
  Bytes header = EncodeSetupRecord(MakeSetupHeaderFields(options.appName, options.skipPrompt));
  // A second record behind the header, as the engine's own data would follow.
  Bytes more = EncodeSetupRecord({{"engine data"}, Bytes(10, 1), std::nullopt});
  header.insert(header.end(), more.begin(), more.end());
  parts.setupData = EncodeCompressedBlock(header);
  return parts;
}

void ForgetPayloadRecord(Bytes& package) {
  // The name as the resource directory holds it: UTF-16LE, behind its length.
  Bytes name;
  for (const char16_t* c = kPayloadRecordName; *c; ++c) {
    name.push_back(static_cast<std::uint8_t>(*c));
    name.push_back(0);
  }
  // Only the first match is changed, and only its first byte, so the length stored in front of the
  // name still fits.
  auto at = std::search(package.begin(), package.end(), name.begin(), name.end());
  if (at == package.end())
    throw std::logic_error("the package holds no payload record to forget");
  *at = 'X';
}

} // namespace setup::test
