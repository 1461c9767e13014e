// helper: serves a screen-logging desktop application with the jobs that
// need the operating system. See docs/hacking.md for the file map.
#include "frontend/entry.h"

// The information property list, embedded in its own section so that the
// executable carries its identity (read back with objcopy --dump-section).
__asm__(".pushsection __info_plist,\"a\"\n"
        ".incbin \"" HELPER_INFO_PLIST "\"\n"
        ".popsection\n");

int main(int argc, char** argv) { return helper::entry(argc, argv); }
