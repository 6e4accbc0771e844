// A shared library without the EFI plug-in entry points, for the loader's refusals.
extern "C" int korrin_not_a_plugin() { return 0; }
