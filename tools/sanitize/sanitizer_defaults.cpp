// sanitizer_defaults.cpp: the sanitizer settings every program of a sanitizer build starts with, so the
// programs the tests start (the player copied into scratch folders) run with them too.
//
// Leaks of system libraries that keep a per-process cache for the program's life are not ours: the
// D-Bus connection SDL opens, the GL driver and the X client libraries.

// Libraries stay loaded until the process ends: SDL unloads the GL driver when its last window closes,
// and a leak check that runs after that sees the driver's process-long allocations with no module to
// name (or suppress) them by. Defined in the program, this dlclose comes before the C library's for
// every library. No code of ours unloads a library.
extern "C" int dlclose(void*) { return 0; }

// The leak check's tracer reads the dynamic TLS blocks it recorded from `__tls_get_addr`; with the GL
// driver's threads coming and going, a recorded block can be stale by the time the check runs at exit,
// and the tracer then faults on it ("LeakSanitizer has encountered a fatal error") about half the time a
// windowed player quits. Our own thread-locals live in the static TLS block, which is still scanned.
extern "C" const char* __asan_default_options() {
  return "detect_leaks=1:abort_on_error=0:strict_string_checks=1:intercept_tls_get_addr=0";
}

extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n"
         "leak:libSDL2\n"
         "leak:libGLX_mesa.so\n"
         "leak:libEGL_mesa.so\n"
         "leak:libgallium\n"
         "leak:libLLVM\n"
         "leak:libX11.so\n"
         "leak:libxcb.so\n";
}
