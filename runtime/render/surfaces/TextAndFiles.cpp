// Writing surfaces to files belongs to the picture writers, which are built on top of these surfaces.
// Until they are in, these operations write nothing and answer the result of "not done".
#include "render/surfaces/MemGraph.h"

int MemGraph::saveBmp(const char*, int, int, int, int) { return 0; }

int MemGraph::writeBmp(const char*, int, int, int, int) { return 0; }

int MemGraph::SaveJPEG(const char*) { return 0; }
