// The package's texts (the application name, the setup header strings, the messages) are
// single-byte, in the code page the packager names; pkgtool takes and prints them as UTF-8.
#pragma once

#include "text/code_page.h"

#include <string>

namespace setup::pkgtool {

// Why `text` could not be written, in the packager's words: which character (or which byte is
// not UTF-8), and where it stands, counted in characters from 1.
std::string DescribeUnwritable(const std::string& text, std::size_t offset,
                               const ECodePageError& error, unsigned codePage);

// The same reason with `where` (" at character 3", or empty where the caller says where) after
// the character or byte it names.
std::string UnwritableReason(const std::string& text, std::size_t offset,
                             const ECodePageError& error, unsigned codePage,
                             const std::string& where);

// `utf8` in `codePage`; fails with exit 2, naming `what` (an option), the character and where it
// stands.
std::string PackageText(const std::string& utf8, unsigned codePage, const std::string& what);

// A package text shown as UTF-8; bytes the code page leaves undefined are shown as \xHH.
std::string ShownText(const std::string& bytes, unsigned codePage);

// Fails with exit 2, naming `option`, when the UTF-8 text `name` is only blanks or holds a
// control character (C0, DEL or C1: a tab, a line break), which the prompt would show as a box
// or a break. Bytes that are not UTF-8 are left to the conversion, which names them.
void RequireVisibleName(const std::string& name, const std::string& option);

// The code page named by --codepage; fails with exit 2 unless it is one pkgtool can write.
unsigned CheckedCodePage(unsigned codePage);

} // namespace setup::pkgtool
