// The least a launcher of a compressed engine can do: inflate one zlib stream into a new file in
// the temporary folder, start that file, wait until it has ended and delete it. The start-up
// benchmark compares the loader with this, so that the time of inflating and writing the engine
// counts on both sides.
//   inflating_launcher STREAM_FILE
#include "platform/win32/windows_api.h"

#include <cstdio>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

// Inflates the stream in `from` into `to`; false on any failure.
bool Inflate(const char* from, const char* to) {
  std::FILE* in = std::fopen(from, "rb");
  if (in == nullptr)
    return false;
  std::FILE* out = std::fopen(to, "wb");
  if (out == nullptr) {
    std::fclose(in);
    return false;
  }
  z_stream stream{};
  inflateInit(&stream);
  std::vector<unsigned char> input(65536), output(65536);
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    if (stream.avail_in == 0) {
      stream.avail_in = static_cast<uInt>(std::fread(input.data(), 1, input.size(), in));
      stream.next_in = input.data();
      if (stream.avail_in == 0)
        break;
    }
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(output.size());
    status = inflate(&stream, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END)
      break;
    std::fwrite(output.data(), 1, output.size() - stream.avail_out, out);
  }
  inflateEnd(&stream);
  std::fclose(in);
  return std::fclose(out) == 0 && status == Z_STREAM_END;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2)
    return 2;
  char folder[MAX_PATH + 1];
  char file[MAX_PATH + 1];
  if (GetTempPathA(sizeof folder, folder) == 0 || GetTempFileNameA(folder, "INF", 0, file) == 0)
    return 1;
  int exitCode = 1;
  if (Inflate(argv[1], file)) {
    std::string commandLine = std::string("\"") + file + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessA(file, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &process)) {
      WaitForSingleObject(process.hProcess, INFINITE);
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
      exitCode = 0;
    }
  }
  DeleteFileA(file);
  return exitCode;
}
