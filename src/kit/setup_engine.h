/* The setup engine's kit: reads what the setup loader hands its engine (the command line, the
 * package's messages, setup header, setup data and payload) with the loader's own readers, and
 * gives the engine the facts and the reporting it needs to behave as the loader does.
 *
 * A C interface, for C, C++ and any language with a C foreign-function interface. Every call
 * that can fail returns an se_status (SE_OK, 0, on success) and, where `error` is not null, fills
 * it with the same code, the system's code where one caused the failure, and a text. No call
 * lets an exception out, and a damaged package is an error, never a crash.
 *
 * Handles are opaque and freed by their own functions (null is ignored). Texts the kit keeps are
 * valid until their handle is freed; texts it makes for the caller are freed with se_free. A
 * handle may be used by one thread at a time; different handles are independent.
 *
 * UTF-16 texts are se_char16: wchar_t on Windows, a 16-bit unit elsewhere. "Package texts" are
 * zero-terminated bytes in the package's code page (se_package_info.code_page).
 *
 * docs/engine-kit.md shows a whole engine and every call with its errors. */
#ifndef SETUP_ENGINE_H
#define SETUP_ENGINE_H

#include <stddef.h>
#include <stdint.h>

/* The interface's version: the major number changes when a call or a structure changes, the
 * minor one when calls are added. */
#define SETUP_ENGINE_API_VERSION_MAJOR 1
#define SETUP_ENGINE_API_VERSION_MINOR 0
#define SETUP_ENGINE_API_VERSION                                                                   \
  (SETUP_ENGINE_API_VERSION_MAJOR * 100 + SETUP_ENGINE_API_VERSION_MINOR)

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
typedef wchar_t se_char16;
#elif defined(__cplusplus)
typedef char16_t se_char16;
#else
typedef uint_least16_t se_char16;
#endif

/* ---- Errors ---------------------------------------------------------------------------- */

typedef enum se_status {
  SE_OK = 0,
  SE_E_ARGUMENT = 1,          /* a null handle or pointer, or a number out of range */
  SE_E_NOT_FROM_LOADER = 2,   /* the command line has no /ZK2: the engine was started by hand */
  SE_E_COMMAND_LINE = 3,      /* /ZK2 without a package path and three decimal offsets */
  SE_E_IO = 4,                /* a file could not be opened or read (system_code says why) */
  SE_E_NOT_A_PACKAGE = 5,     /* no package marker: not a file the loader runs */
  SE_E_DAMAGED = 6,           /* a record, block or CRC of the package is wrong */
  SE_E_PAYLOAD_DAMAGED = 7,   /* the payload's bytes are not those its record names */
  SE_E_PAYLOAD_UNCHECKED = 8, /* the package records no payload check (built before it) */
  SE_E_TEXT = 9, /* a text cannot be converted (a byte its code page leaves undefined) */
  SE_E_OUT_OF_MEMORY = 10,
  SE_E_UNSUPPORTED = 11 /* not available on this system (the host build has no Windows) */
} se_status;

typedef struct se_error {
  int code;        /* an se_status */
  int system_code; /* the system's error code (2 file not found, 32 sharing violation, ...) or 0 */
  char text[512];  /* what went wrong, UTF-8, zero-terminated; for a log, not for a user */
} se_error;

/* What `status` means, in English ("the package is damaged"); never null. */
const char* se_status_text(int status);

/* Frees a text or buffer the kit made for the caller; null is ignored. */
void se_free(void* block);

/* ---- The command line ------------------------------------------------------------------ */
/* As the loader writes it:
 *   ENGINE /ZK2 LOADER MESSAGES SETUPDATA PAYLOAD TAIL
 * split as docs/engine.md "Quoting" says: characters 1 to 32 separate parameters, a double quote
 * starts or ends a quoted stretch and is never part of a parameter. */

typedef struct se_command_line se_command_line;

/* Reads `line` (a whole command line, the engine's own name first), or GetCommandLineW() when
 * `line` is null (SE_E_UNSUPPORTED outside Windows). SE_E_NOT_FROM_LOADER when the first
 * parameter is not /ZK2; SE_E_COMMAND_LINE when the package path or an offset is missing or an
 * offset is not a decimal number from 0 to 2147483647. */
se_status se_command_line_read(const se_char16* line, se_command_line** out, se_error* error);
void se_command_line_free(se_command_line* line);

/* The package's path (LOADER), as the loader wrote it. */
const se_char16* se_command_line_package(const se_command_line* line);
/* The three offsets, as the command line gives them. */
int32_t se_command_line_messages_offset(const se_command_line* line);
int32_t se_command_line_setup_data_offset(const se_command_line* line);
int32_t se_command_line_payload_offset(const se_command_line* line);
/* TAIL exactly as passed (what the user typed after the loader's name); empty, never null. */
const se_char16* se_command_line_tail(const se_command_line* line);
/* TAIL split into its parameters; se_command_line_argument gives null past the count. */
size_t se_command_line_argument_count(const se_command_line* line);
const se_char16* se_command_line_argument(const se_command_line* line, size_t index);
/* 1 when TAIL holds the switch "/" + `name` (ASCII letters compared without regard to case),
 * as the loader looks for /SP-; else 0. */
int se_command_line_switch(const se_command_line* line, const char* name);

/* ---- The package ----------------------------------------------------------------------- */

typedef struct se_package se_package;

typedef struct se_package_info {
  int32_t file_size;
  int32_t offset_table;  /* where the offset table lies (the file's last 44 bytes unsigned) */
  int32_t total_size;    /* the package's size; a signature lies behind it */
  int32_t offset_engine; /* the engine's stream, where the payload ends */
  int32_t offset_messages;
  int32_t offset_setup_data;
  int32_t offset_payload;
  int32_t payload_size;    /* offset_engine - offset_payload */
  int32_t setup_data_size; /* the engine's own setup data behind the setup header's block */
  unsigned code_page;      /* the code page of the package's texts (1252 when not recorded) */
  uint16_t language;       /* its Windows language id (0x0409 when not recorded) */
  int texts_recorded;      /* 1 when the package records code page and language, 0 when defaulted */
  int payload_recorded;    /* 1 when the package records the payload's extent and SHA-256 (a
                              record that names another extent counts: se_payload_check says
                              damaged) */
  uint8_t payload_sha256[32]; /* the recorded SHA-256, when the record names this payload */
} se_package_info;

/* Opens the package `line` names, for reading with read sharing (the loader holds it so while
 * the engine runs), and checks it as the loader does: the marker, the offset table, the
 * messages, the setup data identifier and the setup header; the command line's offsets must be
 * the package's. SE_E_IO, SE_E_NOT_A_PACKAGE, SE_E_DAMAGED, SE_E_TEXT. Signed packages open
 * alike. */
se_status se_package_open(const se_command_line* line, se_package** out, se_error* error);
/* The same for a package given by its path, without a command line (to look at a package). */
se_status se_package_open_path(const se_char16* path, se_package** out, se_error* error);
void se_package_close(se_package* package);

se_status se_package_info_get(const se_package* package, se_package_info* info, se_error* error);

/* ---- Messages -------------------------------------------------------------------------- */
/* The package's 145 messages by number (0 to 144, as pkgtool's messages files number them). */
#define SE_MESSAGE_COUNT 145
#define SE_MESSAGE_ERROR_CAPTION 62  /* the caption of the loader's error boxes */
#define SE_MESSAGE_SETUP_CORRUPT 110 /* "The setup files are corrupted. ..." */

/* Message `number` as a package text (owned by the package). */
se_status se_message(const se_package* package, int number, const char** text, se_error* error);
/* Message `number` in UTF-16 (owned by the package); SE_E_TEXT for a byte its code page leaves
 * undefined. */
se_status se_message_w(const se_package* package, int number, const se_char16** text,
                       se_error* error);
/* Message `number` in UTF-16 with %1, %2, ... filled by `arguments` (`count` of them, UTF-16,
 * zero-terminated), by the loader's rule ("%%" gives "%"); freed with se_free. */
se_status se_message_format_w(const se_package* package, int number,
                              const se_char16* const* arguments, size_t count, se_char16** text,
                              se_error* error);

/* ---- The setup header ------------------------------------------------------------------ */
#define SE_HEADER_STRING_COUNT 7 /* string 0 is the application's name */
#define SE_HEADER_FIXED_SIZE 53  /* bit 0 of byte 50: skip the startup prompt */

/* String `index` as stored: `length` bytes in the package's code page, which may hold zeros
 * (owned by the package; a zero follows them). */
se_status se_header_string(const se_package* package, int index, const char** bytes, size_t* length,
                           se_error* error);
/* String `index` up to its first zero byte, in UTF-16 (owned by the package). */
se_status se_header_string_w(const se_package* package, int index, const se_char16** text,
                             se_error* error);
/* The 53 fixed bytes (owned by the package). */
se_status se_header_fixed(const se_package* package, const uint8_t** bytes, se_error* error);

/* ---- Streams: the engine's setup data and the payload ---------------------------------- */

typedef enum se_stream_kind {
  SE_STREAM_SETUP_DATA = 1,  /* what `pkgtool build --setup-data` put behind the setup header */
  SE_STREAM_PAYLOAD = 2,     /* what `pkgtool build --payload` put in the package */
  SE_STREAM_HEADER_BLOCK = 3 /* the records behind the setup header inside its own compressed
                                block, decoded, every chunk's CRC checked (a seek backwards reads
                                the block again from its start) */
} se_stream_kind;

typedef struct se_stream se_stream;

/* Opens a stream of its own over the package's file (independent of every other stream). */
se_status se_stream_open(const se_package* package, se_stream_kind kind, se_stream** out,
                         se_error* error);
void se_stream_close(se_stream* stream);
int64_t se_stream_size(const se_stream* stream);
int64_t se_stream_position(const se_stream* stream);
/* Moves to `position` (0 to the size; SE_E_ARGUMENT otherwise). */
se_status se_stream_seek(se_stream* stream, int64_t position, se_error* error);
/* Reads up to `count` bytes; `*got` is how many (0 at the end). A payload stream read in order
 * from its start to its end checks the bytes against the package's record: the read that
 * reaches the end returns SE_E_PAYLOAD_DAMAGED when they differ (its bytes are delivered all
 * the same). A seek back to 0 starts the check again; bytes read out of order are not checked
 * (se_payload_check is). Without a record, nothing is said. */
se_status se_stream_read(se_stream* stream, void* buffer, size_t count, size_t* got,
                         se_error* error);

/* Reads the whole payload and checks it against the package's record: SE_OK when it is the
 * payload that was built, SE_E_PAYLOAD_DAMAGED when not, SE_E_PAYLOAD_UNCHECKED when the package
 * records none. */
se_status se_payload_check(const se_package* package, se_error* error);

/* ---- The run --------------------------------------------------------------------------- */

typedef struct se_run_facts {
  int boxes_visible;  /* 0 on a window station nobody sees or in session 0: a box waits for ever */
  int session_zero;   /* 1 in session 0 (services, deployment tools running as SYSTEM) */
  int prompt_skipped; /* 1 when TAIL holds /SP- (the user asked for no startup prompt) */
  int elevated;       /* 1 when the engine runs with administrator rights */
} se_run_facts;

/* The facts an engine must respect. `line` may be null (prompt_skipped is then 0). */
se_status se_run_facts_get(const se_command_line* line, se_run_facts* facts, se_error* error);

/* Limits the process's DLL search to the system folder (SetDefaultDllDirectories with
 * LOAD_LIBRARY_SEARCH_SYSTEM32), so that no DLL is taken from the engine's or the current
 * folder. Call it first thing; load your own DLLs by full path. */
se_status se_harden_dll_search(se_error* error);

/* Exit codes. The loader exits with the engine's own code, so an engine returns these only with
 * their meaning; 1 is the loader's code for an error it reported, so an engine that returns 1
 * cannot be told from a loader that failed. */
#define SE_EXIT_SUCCESS 0
#define SE_EXIT_LOADER_ERROR 1 /* the loader's own: not for an engine */
#define SE_EXIT_CANCELLED 1602 /* the user cancelled (ERROR_INSTALL_USEREXIT) */
#define SE_EXIT_REBOOT_REQUIRED                                                                    \
  3010                     /* done; a restart completes it (ERROR_SUCCESS_REBOOT_REQUIRED) */
#define SE_EXIT_FATAL 1603 /* the install failed (ERROR_INSTALL_FAILURE) */

/* What exit code `code` means to the tools that start setup programs; never null. */
const char* se_exit_code_meaning(int code);

/* Reports a failure the loader's way, where nobody may be watching: one line
 * "<package file name>: error <id>: <text>" on a standard error that a script redirected, and
 * one error event of the loader's own event source with event ID `id` and, as its strings, the
 * package's file name, the package's message 62 (the error caption) and the text; the query of
 * docs/packaging.md finds it with the loader's. `package` may be null (no name, no caption).
 * Numbers: a message's own (0 to 144, as se_report_message gives them), 110 for a damaged
 * package or payload, and the engine's own from 300 to 999 (the loader's take 0 to 299 and
 * 1000 up). Nothing is shown in a box. */
se_status se_report_failure_w(const se_package* package, unsigned id, const se_char16* text,
                              se_error* error);
/* Reports message `number` of the package as failure `number` (110 for a damaged payload). */
se_status se_report_message(const se_package* package, int number, se_error* error);

#ifdef __cplusplus
}
#endif

#endif /* SETUP_ENGINE_H */
