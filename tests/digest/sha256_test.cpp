// SHA-256 against the known answers of FIPS 180-2 (its appendix B examples) and the properties a
// streaming hash keeps: any split of a message gives its digest, and Finish starts a new one.
// Built into the host's unit tests (nettle) and the Windows platform tests (CNG, under Wine), so
// both back ends answer alike.
#include "digest/sha256.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace setup {
namespace {

std::span<const std::uint8_t> BytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(Sha256Test, GivesTheStandardsKnownAnswers) {
  struct Row {
    std::string message;
    const char* digest;
  };
  const Row rows[] = {
      // the empty message: the padding block alone
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      // FIPS 180-2 B.1: one block
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // B.2: 448 bits, whose padding needs a second block
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      // B.3: a million 'a', many blocks
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message.substr(0, 20) + " (" + std::to_string(row.message.size()) + ")");
    EXPECT_EQ(DigestHex(Sha256Of(BytesOf(row.message))), row.digest);
  }
}

TEST(Sha256Test, AnySplitOfAMessageGivesItsDigest) {
  std::mt19937 random(180);
  std::vector<std::uint8_t> message(300);
  for (std::uint8_t& byte : message)
    byte = static_cast<std::uint8_t>(random());
  const Sha256Digest whole = Sha256Of(message);
  std::span<const std::uint8_t> all(message);
  // Every split point across the first blocks' edges, and three pieces with an empty one.
  for (std::size_t split = 0; split <= message.size(); ++split) {
    Sha256 hash;
    hash.Update(all.first(split));
    hash.Update({});
    hash.Update(all.subspan(split));
    ASSERT_EQ(hash.Finish(), whole) << "split at " << split;
  }
}

TEST(Sha256Test, FinishStartsANewMessageAndAMovedHashGoesOn) {
  Sha256 hash;
  hash.Update(BytesOf("ab"));
  Sha256 moved = std::move(hash);
  moved.Update(BytesOf("c"));
  EXPECT_EQ(DigestHex(moved.Finish()),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(DigestHex(moved.Finish()),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  moved.Update(BytesOf("abc"));
  EXPECT_EQ(moved.Finish(), Sha256Of(BytesOf("abc")));
}

} // namespace
} // namespace setup
