#ifndef SAMPLER_RECORDS_H
#define SAMPLER_RECORDS_H

#include <istream>
#include <ostream>

#include "myutils/Vector.h"

// Move codes: the record's moveType and the index into prMOVE.
enum MoveCode {
    MOVE_NONE = 0,
    MOVE_START = 1,
    CHANGE_OBLOCK = 2,
    EXTEND_OBLOCK = 3,
    SPLIT_OBLOCK = 4,
    MERGE_OBLOCK = 5,
    CHANGE_MU = 6,
    CHANGE_KAPPA = 7,
    CHANGE_RBLOCK = 8,
    EXTEND_RBLOCK = 9,
    SPLIT_RBLOCK = 10,
    MERGE_RBLOCK = 11,
    CHANGE_INDEL = 12,
    CHANGE_ORDER = 13,
    NUMBER_OF_MOVE_CODES = 14,  // the codes with a weight in prMOVE
    // The moves of opt-in models come after them, their weights kept with their model, so that a run
    // without the model keeps its 14 weights (and its dump its prMOVE line): the boundary probabilities
    // under their hyperpriors (sampler/model/blockHyperprior.h) and the rate multipliers.
    CHANGE_OBLOCK_PRIOR = 14,
    CHANGE_RBLOCK_PRIOR = 15,
    CHANGE_RATE = 16,       // change one omega block's rate multiplier (MU_MODEL = variable)
    END_OF_MOVE_CODES = 17  // every code a record may hold is below this
};

// What one iteration's move did. Records are created cleared.
struct oEvent {
    int moveType = 0;
    bool accepted = false;
    double param0 = 0.0;
    double param1 = 0.0;
    double likelihood = 0.0;  // log-likelihood of the proposed state
    double alpha = 0.0;       // log acceptance ratio
};

// The starting state: the six fields of oEvent, then the partitions and parameter values.
struct oEventStart : oEvent {
    int nblocks = 0;
    int nrblocks = 0;
    double mu = 0.0;
    double kappa = 0.0;
    double phi = 0.0;
    myutils::Vector<int> oBlockStart;
    myutils::Vector<int> rBlockStart;
    myutils::Vector<double> omega;
    myutils::Vector<double> rho;
};

// Binary views of the two records: they refer to a record and only select the binary stream forms.
struct oEventBinary {
    oEvent& ev;
    explicit oEventBinary(oEvent& e) : ev(e) {}
};
struct oEventStartBinary {
    oEventStart& ev;
    explicit oEventStartBinary(oEventStart& e) : ev(e) {}
};

std::ostream& operator<<(std::ostream& out, oEvent& ev);
std::istream& operator>>(std::istream& in, oEvent& ev);
std::ostream& operator<<(std::ostream& out, oEventStart& ev);
std::istream& operator>>(std::istream& in, oEventStart& ev);

// One iteration record of a state dump in its text form, read strictly: all six values and the
// blank written after the last one must be there. False (the record left as it was) when any value
// is missing or malformed, so that a truncated dump never passes for a complete one. The move code
// is treated as operator>> treats it.
bool readWholeRecord(std::istream& in, oEvent& ev);
std::ostream& operator<<(std::ostream& out, const oEventBinary& ev);
std::istream& operator>>(std::istream& in, const oEventBinary& ev);
std::ostream& operator<<(std::ostream& out, const oEventStartBinary& ev);
std::istream& operator>>(std::istream& in, const oEventStartBinary& ev);

#endif
