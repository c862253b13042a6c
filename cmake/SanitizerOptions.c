/* Linked into every program of a sanitizer build: options that must hold however it is run
 * (from CTest, a script or by hand).
 *
 * intercept_tls_get_addr=0: the runtime of GCC 12 (and LLVM up to 16) takes a thread's dynamic
 * TLS block that starts 16 bytes into a page for one with a glibc 2.19 header and reads the two
 * words before it (here the allocator's chunk header) as the block's bounds; at exit the leak
 * checker scans that made-up range and its tracer dies ("Tracer caught signal 11"). A block of
 * 16 bytes or less from a dlopened library lands there every time, larger ones by chance.
 * Without the interceptor the blocks are still reached through the thread's DTV, so a pointer
 * held only in one is no leak either. */
const char* __asan_default_options(void);
const char* __asan_default_options(void) { return "intercept_tls_get_addr=0"; }
