// A later start of the program, for the single-instance tests: asks the earlier instance listening
// under the title (argument 1), asking it to end when argument 2 is "close". Exit 0 when an earlier
// instance answered, 1 when none did, 2 on wrong arguments.
#include <cstring>

#include "render/windows/SingleInstance.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    return single_instance::askEarlier(argv[1], std::strcmp(argv[2], "close") == 0) ? 0 : 1;
}
