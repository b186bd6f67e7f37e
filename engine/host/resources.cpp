// The library's resources, linked in as blobs: BIN 103 the user-interface
// module, BIN 109 the start-up script (not terminated).
#include "platform/sdk/resources.h"

#include "engine/host/host_globals.h"

#ifndef KELDRA_UI_MODULE_FILE
#error "KELDRA_UI_MODULE_FILE must name the user-interface module to embed"
#endif
#ifndef KELDRA_STARTUP_SCRIPT_FILE
#error "KELDRA_STARTUP_SCRIPT_FILE must name the start-up script to embed"
#endif

// Each file is copied in byte for byte between a start and an end label, and its size is the
// distance between the two, so nothing may be placed between the data and its end label. The
// closing .previous returns the assembler to the section it was in; without it, what follows would
// land in .rodata.
asm(".section .rodata\n"
    ".balign 16\n"
    ".hidden keldra_res_ui_module\n"
    "keldra_res_ui_module:\n"
    ".incbin \"" KELDRA_UI_MODULE_FILE
    "\"\n"
    ".hidden keldra_res_ui_module_end\n"
    "keldra_res_ui_module_end:\n"
    ".balign 16\n"
    ".hidden keldra_res_startup_script\n"
    "keldra_res_startup_script:\n"
    ".incbin \"" KELDRA_STARTUP_SCRIPT_FILE
    "\"\n"
    ".hidden keldra_res_startup_script_end\n"
    "keldra_res_startup_script_end:\n"
    ".previous\n");

extern "C" {
extern const char keldra_res_ui_module[];
extern const char keldra_res_ui_module_end[];
extern const char keldra_res_startup_script[];
extern const char keldra_res_startup_script_end[];
}

namespace Keldra2 {
namespace {

// C linkage ties these names to the assembler labels above. The count passed to
// RegisterModuleResources must match the number of rows here.
const ResourceEntry kResources[] = {
    {L"BIN", 103, keldra_res_ui_module, static_cast<size_t>(keldra_res_ui_module_end - keldra_res_ui_module)},
    {L"BIN", 109, keldra_res_startup_script,
     static_cast<size_t>(keldra_res_startup_script_end - keldra_res_startup_script)},
};

struct Announce {
    Announce() { RegisterModuleResources(ThisModule(), kResources, 2); }
    ~Announce() { UnregisterModuleResources(ThisModule()); }
};

}  // namespace

// The static inside makes repeated calls harmless: the table is registered on the first one and
// unregistered when the static is destroyed.
void AnnounceLibraryResources() { static Announce announce; }

namespace {
// When the library loads, as the host's resources exist from then on.
struct AtLoad {
    AtLoad() { AnnounceLibraryResources(); }
} g_atLoad;
}  // namespace

}  // namespace Keldra2
