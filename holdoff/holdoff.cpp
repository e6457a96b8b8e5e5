// holdoff: announces a pause of half a second, pauses, and says goodbye. It stands alone and
// links none of raykite's libraries, so it reads its one possible argument itself: --help or
// --version alone answers and ends; any other arguments are ignored, as always.
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf(
            "usage: holdoff\n"
            "Announces a pause of half a second, pauses and says goodbye. It reads no input\n"
            "and touches no files; other arguments are ignored.\n");
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("holdoff %s\n", RAYKITE_VERSION);
        return 0;
    }
    // The announced 500 is a fixed text, not derived from the pause below.
    std::printf(" sleeping for  %11d  milliseconds.\n", 500);
    std::fflush(stdout);
    // An interrupted pause is not examined: the goodbye follows either way.
    ::usleep(500000);
    std::printf(" what a nice nap. Goodbye.\n");
    return 0;
}
