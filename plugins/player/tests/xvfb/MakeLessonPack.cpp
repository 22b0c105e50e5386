// Makes a lesson pack for the display tests with the runtime's own pack writer, as the pack builder
// does: lesson_pack_maker PACK FILE INNER-NAME. Exit 0 when the file is stored.
#include <cstdio>

#include "core/files/File.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s PACK FILE INNER-NAME\n", argv[0]);
        return 2;
    }
    void* pack = File::CreatePackFile(argv[1]);
    if (pack == nullptr || File::AddFileToPackFile(pack, argv[2], argv[3]) != 1) {
        std::fprintf(stderr, "cannot store %s in %s\n", argv[2], argv[1]);
        return 1;
    }
    return 0;
}
