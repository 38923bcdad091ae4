/* An engine in C that reads back everything the loader hands it through the installed kit and
 * writes it out for the test to compare: report.txt (UTF-8), setup-data.bin and payload.bin, in
 * the folder /OUT=<folder> of its tail. A payload the kit finds damaged is reported the
 * loader's way (message 110) and ends the run with 1603. */
#include <setup_engine.h>

#include <stdio.h>
#include <string.h>
#include <windows.h>

/* Splits its own command line, opens the package the line names and writes what the kit returns as
   lines of the report, with two of the streams going to files of their own. wWinMain makes the
   calls in the order they depend on one another: harden, split, open, read the texts and the
   header, copy the streams, check the payload. Utf8, Escaped and Fail write to this shared handle,
   so it must be open before the first of them runs. A damaged payload does not stop the run early:
   both verdicts are in the report before the exit code is chosen. */
static FILE* report;

/* A length of -1 converts up to and including the closing zero, so the buffer can go straight to
   fputs. The call returns 0 when the result does not fit, and the fallback text is written
   instead. */
static void Utf8(const wchar_t* text) {
  char buffer[8192];
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, sizeof buffer, NULL, NULL);
  fputs(n > 0 ? buffer : "(unconvertible)", report);
}

/* As pkgtool's messages sources write texts: \n for a line break, \\ for a backslash. */
static void Escaped(const wchar_t* text) {
  for (; *text != 0; ++text) {
    /* Only the line feed of a pair is written, so a CR LF gives a single \n; a carriage return on
       its own passes through. */
    if (*text == L'\r' && text[1] == L'\n')
      continue;
    if (*text == L'\n')
      fputs("\\n", report);
    else if (*text == L'\\')
      fputs("\\\\", report);
    else {
      /* Holds a surrogate pair and its zero. The two halves must be converted together, and the
         test for zero keeps the loop from stepping over the end of the text. */
      wchar_t one[3] = {*text, 0, 0};
      if (*text >= 0xD800 && *text < 0xDC00 && text[1] != 0)
        one[1] = *++text;
      Utf8(one);
    }
  }
}

/* Closes the report, so a caller must return the result at once and write nothing more. */
static int Fail(const char* what, const se_error* error) {
  fprintf(report, "failed=%s: %d %s\n", what, error->code, error->text);
  fclose(report);
  return 1603;
}

/* Returns the status of the last read, so damage found at the end of the payload comes back to the
   caller although the bytes have been written. */
static int CopyStream(const se_package* package, se_stream_kind kind, const wchar_t* path,
                      se_error* error) {
  static unsigned char buffer[65536];
  se_stream* stream = NULL;
  if (se_stream_open(package, kind, &stream, error) != SE_OK)
    return error->code;
  FILE* out = _wfopen(path, L"wb");
  size_t got = 0;
  int status;
  /* SE_OK with no bytes is the end of the stream; any other status ends the loop as well. */
  while ((status = se_stream_read(stream, buffer, sizeof buffer, &got, error)) == SE_OK && got > 0)
    fwrite(buffer, 1, got, out);
  if (got > 0)
    fwrite(buffer, 1, got, out); /* the bytes of a read that says damaged are delivered too */
  fclose(out);
  se_stream_close(stream);
  return status;
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR arguments, int show) {
  (void)instance, (void)previous, (void)arguments, (void)show;
  se_error error;
  /* Before the hardening the current folder's DLL is found; after it, not. */
  HMODULE planted = LoadLibraryExW(L"kit_planted.dll", NULL, LOAD_LIBRARY_AS_DATAFILE);
  int plantedBefore = planted != NULL;
  if (planted != NULL)
    FreeLibrary(planted);
  int hardened = se_harden_dll_search(&error);
  /* A bare name leaves the folder to the DLL search, which is what the hardening changes. */
  planted = LoadLibraryW(L"kit_planted.dll");
  int plantedAfter = planted != NULL;
  se_command_line* line = NULL;
  /* Until the report is open a failure shows only in the exit code: 2 here, 3 below. */
  if (se_command_line_read(NULL, &line, &error) != SE_OK)
    return 2;
  /* The current folder serves when /OUT= is not given; if it is given twice, the last one wins. */
  const wchar_t* folder = L".";
  for (size_t i = 0; i < se_command_line_argument_count(line); ++i)
    if (wcsncmp(se_command_line_argument(line, i), L"/OUT=", 5) == 0)
      folder = se_command_line_argument(line, i) + 5;
  wchar_t path[1024];
  _snwprintf(path, 1024, L"%ls\\report.txt", folder);
  report = _wfopen(path, L"wb");
  if (report == NULL)
    return 3;

  fprintf(report, "hardened=%d planted=%d %d\n", hardened, plantedBefore, plantedAfter);
  fputs("package=", report), Utf8(se_command_line_package(line)), fputs("\n", report);
  fprintf(report, "offsets=%ld %ld %ld\n", (long)se_command_line_messages_offset(line),
          (long)se_command_line_setup_data_offset(line),
          (long)se_command_line_payload_offset(line));
  fputs("tail=", report), Utf8(se_command_line_tail(line)), fputs("\n", report);
  for (size_t i = 0; i < se_command_line_argument_count(line); ++i)
    fprintf(report, "arg%u=", (unsigned)i), Utf8(se_command_line_argument(line, i)),
        fputs("\n", report);
  fprintf(report, "sp=%d\n", se_command_line_switch(line, "sp-"));

  se_package* package = NULL;
  if (se_package_open(line, &package, &error) != SE_OK)
    return Fail("open", &error);
  se_package_info info;
  if (se_package_info_get(package, &info, &error) != SE_OK)
    return Fail("info", &error);
  fprintf(report, "codepage=%u\nlanguage=%04X\nrecorded=%d\npayload_recorded=%d\n", info.code_page,
          info.language, info.texts_recorded, info.payload_recorded);
  fprintf(report, "sizes=%ld %ld\n", (long)info.payload_size, (long)info.setup_data_size);

  for (int i = 0; i < SE_HEADER_STRING_COUNT; ++i) {
    const wchar_t* text = NULL;
    if (se_header_string_w(package, i, &text, &error) != SE_OK)
      return Fail("header", &error);
    fprintf(report, "header%d=", i), Utf8(text), fputs("\n", report);
  }
  const uint8_t* fixed = NULL;
  if (se_header_fixed(package, &fixed, &error) != SE_OK)
    return Fail("fixed", &error);
  fputs("fixed=", report);
  for (int i = 0; i < SE_HEADER_FIXED_SIZE; ++i)
    fprintf(report, "%02x", fixed[i]);
  fputs("\n", report);

  for (int i = 0; i < SE_MESSAGE_COUNT; ++i) {
    const wchar_t* text = NULL;
    const char* bytes = NULL;
    /* Both forms must succeed, but only the wide one is written. */
    if (se_message_w(package, i, &text, &error) != SE_OK ||
        se_message(package, i, &bytes, &error) != SE_OK)
      return Fail("message", &error);
    fprintf(report, "%d=", i), Escaped(text), fputs("\n", report);
  }
  const wchar_t* appName = NULL;
  wchar_t* filled = NULL;
  se_header_string_w(package, 0, &appName, &error);
  if (se_message_format_w(package, 113, &appName, 1, &filled, &error) != SE_OK)
    return Fail("format", &error);
  fputs("prompt=", report), Escaped(filled), fputs("\n", report);
  se_free(filled);

  se_run_facts facts;
  /* A failure here only leaves the line out; the run goes on. */
  if (se_run_facts_get(line, &facts, &error) == SE_OK)
    fprintf(report, "facts=%d %d %d\n", facts.prompt_skipped, facts.session_zero,
            facts.boxes_visible);

  _snwprintf(path, 1024, L"%ls\\setup-data.bin", folder);
  fprintf(report, "setup_data_stream=%d\n",
          CopyStream(package, SE_STREAM_SETUP_DATA, path, &error));
  _snwprintf(path, 1024, L"%ls\\payload.bin", folder);
  int stream = CopyStream(package, SE_STREAM_PAYLOAD, path, &error);
  fprintf(report, "payload_stream=%d\n", stream);
  int check = se_payload_check(package, &error);
  fprintf(report, "payload_check=%d %s\n", check, error.text);
  int exitCode = SE_EXIT_SUCCESS;
  if (check == SE_E_PAYLOAD_DAMAGED || stream == SE_E_PAYLOAD_DAMAGED) {
    se_report_message(package, SE_MESSAGE_SETUP_CORRUPT, &error);
    exitCode = SE_EXIT_FATAL;
  }
  fprintf(report, "done=%d\n", exitCode);
  fclose(report);
  se_package_close(package);
  se_command_line_free(line);
  return exitCode;
}
