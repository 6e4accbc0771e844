// Sanitizer reports end a process with their own status, apart from the
// status 1 with which the library ends the program on errors it reports.
extern "C" const char* __asan_default_options() { return "exitcode=86"; }
extern "C" const char* __ubsan_default_options() { return "exitcode=87:print_stacktrace=1"; }
