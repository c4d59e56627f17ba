#include <malloc.h>

#include "app/run.hpp"

int main() {
    // glibc gives each runtime worker an arena of its own that keeps what it freed; two
    // arenas keep the process from growing by whole arenas as the work moves between threads.
    mallopt(M_ARENA_MAX, 2);
    return kestrine::run();
}
