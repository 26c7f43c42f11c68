#ifndef TOOLS_SIMGENE_SIMGENE_H
#define TOOLS_SIMGENE_SIMGENE_H

namespace simgene {

// The program: reads the command line, simulates the replicates and writes their files. Returns 0;
// any error ends it through myutils::error (exit status 13).
int run(int argc, char** argv);

}  // namespace simgene

#endif
