/* The time to read a package's payload through the engine's kit (its stream, with the SHA-256
 * check a payload stream makes) against a plain read of the same bytes (ReadFile from the
 * payload's offset), in one run, alternating, five rounds of each; prints the best of each and
 * their ratio. Also, to tell the check from the reading: the kit's stream read from its second
 * byte (bytes read out of order are not checked), and the plain read with the system's SHA-256
 * (BCrypt) of the bytes.
 *   kit_read_benchmark PACKAGE */
#include <setup_engine.h>

#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

#include <bcrypt.h>

static unsigned char buffer[1 << 16];

static double Now(void) {
  LARGE_INTEGER count, frequency;
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&frequency);
  return (double)count.QuadPart / (double)frequency.QuadPart;
}

static double ThroughKit(const se_package* package, int64_t from, int64_t* total) {
  se_error error;
  se_stream* stream = NULL;
  size_t got = 0;
  double start = Now();
  if (se_stream_open(package, SE_STREAM_PAYLOAD, &stream, &error) != SE_OK)
    exit(fprintf(stderr, "%s\n", error.text));
  se_stream_seek(stream, from, &error);
  *total = 0;
  int status;
  while ((status = se_stream_read(stream, buffer, sizeof buffer, &got, &error)) == SE_OK && got)
    *total += (int64_t)got;
  if (status != SE_OK)
    exit(fprintf(stderr, "%s\n", error.text));
  se_stream_close(stream);
  return Now() - start;
}

static double Plain(const wchar_t* path, int32_t offset, int64_t size, int hashed) {
  double start = Now();
  BCRYPT_ALG_HANDLE algorithm = NULL;
  BCRYPT_HASH_HANDLE hash = NULL;
  if (hashed) {
    BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, NULL, 0);
    BCryptCreateHash(algorithm, &hash, NULL, 0, NULL, 0, 0);
  }
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
  LARGE_INTEGER at;
  at.QuadPart = offset;
  SetFilePointerEx(file, at, NULL, FILE_BEGIN);
  while (size > 0) {
    DWORD got = 0;
    DWORD want = size < (int64_t)sizeof buffer ? (DWORD)size : (DWORD)sizeof buffer;
    if (!ReadFile(file, buffer, want, &got, NULL) || got == 0)
      exit(fprintf(stderr, "read failed\n"));
    if (hashed)
      BCryptHashData(hash, buffer, got, 0);
    size -= got;
  }
  CloseHandle(file);
  if (hashed) {
    unsigned char digest[32];
    BCryptFinishHash(hash, digest, sizeof digest, 0);
    BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(algorithm, 0);
  }
  return Now() - start;
}

int wmain(int argc, wchar_t** argv) {
  if (argc != 2)
    return fprintf(stderr, "usage: kit_read_benchmark PACKAGE\n"), 2;
  se_error error;
  se_package* package = NULL;
  if (se_package_open_path(argv[1], &package, &error) != SE_OK)
    return fprintf(stderr, "%s\n", error.text), 1;
  se_package_info info;
  se_package_info_get(package, &info, &error);
  double bestKit = 1e9, bestPlain = 1e9, bestUnchecked = 1e9, bestHashed = 1e9;
  int64_t total = 0, unchecked = 0;
  for (int round = 0; round < 5; ++round) {
    double kit = ThroughKit(package, 0, &total);
    double plain = Plain(argv[1], info.offset_payload, info.payload_size, 0);
    double kitUnchecked = ThroughKit(package, 1, &unchecked);
    double hashed = Plain(argv[1], info.offset_payload, info.payload_size, 1);
    bestKit = kit < bestKit ? kit : bestKit;
    bestPlain = plain < bestPlain ? plain : bestPlain;
    bestUnchecked = kitUnchecked < bestUnchecked ? kitUnchecked : bestUnchecked;
    bestHashed = hashed < bestHashed ? hashed : bestHashed;
  }
  printf("payload: %lld bytes, checked: %s\n", (long long)total,
         info.payload_recorded ? "yes" : "no");
  printf("kit stream: %.1f ms (%.0f MiB/s)\nplain read: %.1f ms (%.0f MiB/s)\nratio: %.2f\n",
         bestKit * 1e3, (double)total / bestKit / 1048576.0, bestPlain * 1e3,
         (double)total / bestPlain / 1048576.0, bestKit / bestPlain);
  printf("kit stream unchecked: %.1f ms\nplain read with SHA-256: %.1f ms\n"
         "ratios: unchecked kit / plain %.2f, kit / plain with SHA-256 %.2f\n",
         bestUnchecked * 1e3, bestHashed * 1e3, bestUnchecked / bestPlain, bestKit / bestHashed);
  se_package_close(package);
  return 0;
}
