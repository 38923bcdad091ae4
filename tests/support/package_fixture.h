// Sound packages for the tests, built with the project's own package writer, and the pieces to
// damage them with.
#pragma once

#include "builder/compressed_block_writer.h"
#include "builder/messages_writer.h"
#include "builder/package_writer.h"
#include "builder/setup_header_writer.h"
#include "messages/setup_messages.h"

#include <string>
#include <vector>

namespace setup::test {

// Message texts that differ from the loader's built-in ones, so a test can tell where a text
// came from.
std::vector<std::string> TestMessageTexts();

// Deterministic bytes shaped like an executable: runs of repeated bytes between random ones.
Bytes SampleEngine(std::size_t size, std::uint32_t seed = 1);

// A stand-in for the loader stub: a small PE image laid out as the loader is, with its
// resources and its mark (pe_fixture.h's SampleStubLayout).
Bytes FakeStub();

struct FixtureOptions {
  Bytes stub = FakeStub();
  Bytes engine = SampleEngine(50000);
  std::string appName = "Demo App";
  bool skipPrompt = false;
  std::vector<std::string> messages = TestMessageTexts();
  Bytes payload = Bytes(1000, 0x5A);
};

// The parts of a sound package.
PackageParts SoundParts(const FixtureOptions& options = {});

// Makes a package's payload record unfindable, as in a package built before pkgtool wrote one:
// the record's resource name is changed in place, so that nothing else moves. Throws
// std::logic_error when the package holds no record.
void ForgetPayloadRecord(Bytes& package);

// What verify and inspect say of a package without the payload record.
inline constexpr const char* kPayloadNotRecorded =
    "the payload cannot be checked: the package records no SHA-256 of it (built by an older "
    "pkgtool or another tool)";

} // namespace setup::test
