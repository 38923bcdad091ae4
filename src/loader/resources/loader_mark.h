/* The mark by which pkgtool knows a loader stub from any other program: a raw data resource
   (RCDATA) named SETUP_LOADER_MARK_NAME whose bytes are SETUP_LOADER_MARK_TEXT, without a
   terminating zero. A resource is found by its type and name through the resource directory,
   wherever the section lies, so a resource edit that rewrites or moves the section (pkgtool's
   icon and version information among them) keeps it, and an Authenticode signature, which only
   appends its certificates and sets two header fields, leaves it as it is. The text names the
   package layout the loader reads, so a stub of another layout is told apart as well.
   Plain preprocessor text: the resource script and pkgtool both include it. */
#ifndef SETUP_LOADER_MARK_H
#define SETUP_LOADER_MARK_H

#define SETUP_LOADER_MARK_NAME SETUPLOADER
#define SETUP_LOADER_MARK_TEXT "setup loader: reads packages of layout zUmBaW02"

/* The name as a string, for the programs that look for it. */
#define SETUP_LOADER_MARK_QUOTED_(name) #name
#define SETUP_LOADER_MARK_QUOTED(name) SETUP_LOADER_MARK_QUOTED_(name)
#define SETUP_LOADER_MARK_NAME_TEXT SETUP_LOADER_MARK_QUOTED(SETUP_LOADER_MARK_NAME)

#endif
