/* docs/engine-kit.md's engine, which reads everything through the kit: with
 * engine_without_kit.c, what the kit adds to an engine (benchmarks/kit.sh). */
#include <setup_engine.h>
#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR unused, int show) {
  (void)instance, (void)previous, (void)unused, (void)show;
  se_error error;
  se_command_line* line = NULL;
  se_package* package = NULL;
  se_stream* payload = NULL;
  static unsigned char buffer[65536];
  size_t got = 0;
  se_harden_dll_search(&error);                       /* first: DLLs from System32 only */
  if (se_command_line_read(NULL, &line, &error) != SE_OK ||  /* GetCommandLineW, split */
      se_package_open(line, &package, &error) != SE_OK)      /* marker, table, messages, header */
    return SE_EXIT_FATAL;                              /* error.text says why; never return 1 */
  const wchar_t *appName, *caption;
  se_header_string_w(package, 0, &appName, &error);   /* the application's name, UTF-16 */
  se_message_w(package, SE_MESSAGE_ERROR_CAPTION, &caption, &error);
  se_run_facts facts;
  se_run_facts_get(line, &facts, &error);             /* /SP-, session 0, a station nobody sees */
  se_stream_open(package, SE_STREAM_PAYLOAD, &payload, &error);
  int status;
  while ((status = se_stream_read(payload, buffer, sizeof buffer, &got, &error)) == SE_OK && got)
    ;                                                 /* install from buffer[0..got) */
  if (status == SE_E_PAYLOAD_DAMAGED) {               /* checked against its SHA-256 record */
    se_report_message(package, SE_MESSAGE_SETUP_CORRUPT, &error); /* the loader's way */
    return SE_EXIT_FATAL;
  }
  if (facts.boxes_visible && !facts.prompt_skipped)
    MessageBoxW(NULL, appName, caption, MB_OK);
  se_stream_close(payload);
  se_package_close(package);
  se_command_line_free(line);
  return SE_EXIT_SUCCESS;
}
