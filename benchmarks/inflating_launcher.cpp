// The least a launcher of a compressed engine can do: inflate one zlib stream into a new file in
// the temporary folder, start that file, wait until it has ended and delete it. The start-up
// benchmark compares the loader with this, so that the time of inflating and writing the engine
// counts on both sides. Built also with one more of the loader's own costs each, to show where
// the loader's extra time goes: PRIVATE_FOLDER (ADVAPI32, the process token and a new folder
// with a random name for the engine), and with the loader's manifest (in the build only).
//   inflating_launcher STREAM_FILE
#include "platform/win32/windows_api.h"

#ifdef PRIVATE_FOLDER
#include <ntsecapi.h> // RtlGenRandom
#endif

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

#ifdef PRIVATE_FOLDER
// Asks the token whether the process is elevated, as the loader does, and makes a folder with a
// random name in `folder`, which then names the new folder.
bool MakePrivateFolder(char* folder) {
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
    CloseHandle(token);
  }
  unsigned char bytes[16];
  if (!RtlGenRandom(bytes, sizeof bytes))
    return false;
  std::string path = std::string(folder) + "INS";
  for (unsigned char b : bytes)
    path += "0123456789abcdef"[b >> 4], path += "0123456789abcdef"[b & 15];
  if (!CreateDirectoryA(path.c_str(), nullptr))
    return false;
  lstrcpynA(folder, (path + "\\").c_str(), MAX_PATH);
  return true;
}
#endif

int main(int argc, char** argv) {
  if (argc < 2)
    return 2;
  char folder[MAX_PATH + 1];
  char file[MAX_PATH + 1];
  if (GetTempPathA(sizeof folder, folder) == 0)
    return 1;
#ifdef PRIVATE_FOLDER
  if (!MakePrivateFolder(folder))
    return 1;
#endif
  if (GetTempFileNameA(folder, "INF", 0, file) == 0)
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
#ifdef PRIVATE_FOLDER
  RemoveDirectoryA(folder);
#endif
  return exitCode;
}
