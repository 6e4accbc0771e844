// Linked into the option-file harness with -Wl,--wrap=dlopen: -efi1 and -efi2 name plug-ins to
// load; under fuzzing no library is loaded.
extern "C" void* __wrap_dlopen(const char*, int) { return nullptr; }
