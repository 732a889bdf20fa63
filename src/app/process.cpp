#include "process.h"

#include "portlist.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdlib> // defines __GLIBC__ on glibc

#ifdef __GLIBC__
#include <malloc.h>
#endif

void ignoreBrokenPipes()
{
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

void prepareProcess()
{
    ignoreBrokenPipes();
#ifdef __GLIBC__
    // glibc raises its threshold for mapping an allocation each time a mapped one is freed.
    // The view's text grows by reallocation, so after a few steps it moved to the heap, where
    // every step copied it and left the old copy resident: a fifth of the memory of a long
    // session. A fixed threshold keeps such buffers mapped, and mapped ones grow in place.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
    // Nothing here draws with OpenGL; without this the first window loads the GL libraries,
    // a quarter of the time to a shown window.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    prefetchSerialPorts();
}

void handFreedMemoryBack()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}
