/* Ends while threads hold dynamic TLS blocks of a dlopened library, as a program does whose pool
 * threads decoded pictures through a plugin. The leak check at exit must scan them and pass. */
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <unistd.h>

static char* (*Touch)(void);
static pthread_barrier_t Ready;

static void* Hold(void* arg) {
    (void)arg;
    Touch();
    pthread_barrier_wait(&Ready);
    for (;;)
        pause();
    return NULL;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW);
    if (!library) {
        fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    Touch = (char* (*)(void))dlsym(library, "TouchSmallTls");
    if (!Touch)
        return 2;
    enum { Threads = 4 };
    pthread_barrier_init(&Ready, NULL, Threads + 1);
    for (int i = 0; i < Threads; ++i) {
        pthread_t thread;
        if (pthread_create(&thread, NULL, Hold, NULL) != 0)
            return 2;
    }
    pthread_barrier_wait(&Ready);
    return 0;
}
