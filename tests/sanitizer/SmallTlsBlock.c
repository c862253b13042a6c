/* A library with 16 bytes of thread-local storage: loaded with dlopen, each thread's block is
 * allocated when the thread first touches it, in the allocator's 32-byte class. */
char* TouchSmallTls(void);

static __thread char Block[16];

char* TouchSmallTls(void) {
    Block[0] = 1;
    return Block;
}
