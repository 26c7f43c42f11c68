#ifndef TOOLS_ALNPREP_ALNPREP_H
#define TOOLS_ALNPREP_ALNPREP_H

namespace alnprep {

// The program: reads the alignment named on the command line, prints the report, writes the
// cleaned copy, its map and the table of findings when asked. Returns the exit status; every
// failure is fatal (myutils::error).
int run(int argc, char** argv);

}  // namespace alnprep

#endif
