// Writes the code page table (code_page_table.h) of each code page named, as this Windows build's
// conversions see it, for the end-to-end test that compares them with the host's:
//   code_page_probe OUTPUT CODEPAGE...
// Each table is preceded by a line "code page N" ("code page N unsupported" and no table when
// the system does not convert it).
#include "code_page_table.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: code_page_probe OUTPUT CODEPAGE...\n");
    return 2;
  }
  FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr)
    return 1;
  for (int i = 2; i < argc; ++i) {
    auto codePage = static_cast<unsigned>(std::strtoul(argv[i], nullptr, 10));
    bool supported = setup::IsSupportedCodePage(codePage);
    std::string text = "code page " + std::to_string(codePage) +
                       (supported ? "\n" + setup::test::CodePageTable(codePage) : " unsupported\n");
    std::fwrite(text.data(), 1, text.size(), out);
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
