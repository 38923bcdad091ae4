// The engine's kit on an arbitrary package: opened through its C interface, every message,
// header string and stream read to the end, and the payload checked. Any answer is fine; a
// crash, a leak or undefined behaviour is not.
#include "setup_engine.h"

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

std::u16string PathOf(const std::string& path) {
  return std::u16string(path.begin(), path.end());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = "/tmp/fuzz_engine_kit." + std::to_string(getpid()) + ".exe";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr)
    return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  std::u16string wide = PathOf(path);
  se_error error{};
  se_package* package = nullptr;
  if (se_package_open_path(wide.c_str(), &package, &error) == SE_OK) {
    se_package_info info{};
    se_package_info_get(package, &info, &error);
    for (int i = 0; i < SE_MESSAGE_COUNT; ++i) {
      const char16_t* text = nullptr;
      se_message_w(package, i, &text, &error);
      char16_t* filled = nullptr;
      const char16_t* arguments[] = {u"x"};
      se_message_format_w(package, i, arguments, 1, &filled, &error);
      se_free(filled);
    }
    for (int i = 0; i < SE_HEADER_STRING_COUNT; ++i) {
      const char16_t* text = nullptr;
      se_header_string_w(package, i, &text, &error);
    }
    for (se_stream_kind kind : {SE_STREAM_SETUP_DATA, SE_STREAM_PAYLOAD, SE_STREAM_HEADER_BLOCK}) {
      se_stream* stream = nullptr;
      if (se_stream_open(package, kind, &stream, &error) != SE_OK)
        continue;
      std::uint8_t buffer[4096];
      std::size_t got = 1;
      while (got > 0 && se_stream_read(stream, buffer, sizeof buffer, &got, &error) == SE_OK) {
      }
      se_stream_seek(stream, se_stream_size(stream) / 2, &error);
      se_stream_read(stream, buffer, sizeof buffer, &got, &error);
      se_stream_close(stream);
    }
    se_payload_check(package, &error);
    se_package_close(package);
  }
  std::remove(path.c_str());
  return 0;
}
