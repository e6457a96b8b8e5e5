// holdoff: announces a pause of half a second, pauses, and says goodbye.
#include <unistd.h>

#include <cstdio>

int main() {
    // The announced 500 is a fixed text, not derived from the pause below.
    std::printf(" sleeping for  %11d  milliseconds.\n", 500);
    std::fflush(stdout);
    // An interrupted pause is not examined: the goodbye follows either way.
    ::usleep(500000);
    std::printf(" what a nice nap. Goodbye.\n");
    return 0;
}
