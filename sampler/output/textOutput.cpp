// The sampler's text output: one heading line and one row per written iteration, the columns chosen
// by `fields`. Numbers use the stream's default format (6 significant digits), which nothing in the
// program changes for this file.
//
// Column codes, with L codon sites:
//   -1 thetaS, 0 mu, 1 kappa, 2 phi, 3 moveType, 4 accepted, 5 likelihood, 6 alpha, 7 nblocks,
//   8 nrblocks, 9 param0, 10 param1,
//   11 + j       oBlockStart j   (0 <= j <= L-1)
//   L + 11 + j   omega j         (0 <= j <= L-1)
//   2L + 11 + j  rBlockStart j   (0 <= j <= L-2)
//   3L + 10 + j  rho j           (0 <= j <= L-2)
//   4L + 9 + j   rate j          (0 <= j <= L-1; the rate multiplier of site j, MU_MODEL = variable only)
//   -2 oBlockPrior, -3 rBlockPrior: the boundary probabilities, with their hyperpriors on only

#include <string>

#include "myutils/ControlWizard.h"
#include "myutils/error.h"
#include "sampler/state/vellaKorBase.h"

namespace {

const char* const kScalarHeadings[12] = {"thetaS",     "mu",    "kappa",   "phi",      "moveType", "accepted",
                                         "likelihood", "alpha", "nblocks", "nrblocks", "param0",   "param1"};

[[noreturn]] void badCode(const char* where, int code) {
    myutils::error(std::string("vellaKorBase::") + where + "(): column code " + std::to_string(code) +
                   " is out of range");
}

}  // namespace

vellaKorBase& vellaKorBase::headings(std::ofstream& out, std::ostream& (*sep)(std::ostream&)) {
    out << "iter";
    for (int f = 0; f < fields.size(); f++) {
        const int code = fields[f];
        out << sep;
        if (code >= -1 && code <= 10)
            out << kScalarHeadings[code + 1];
        else if (code == kOBlockPriorColumn)
            out << "oBlockPrior";
        else if (code == kRBlockPriorColumn)
            out << "rBlockPrior";
        else if (code >= 11 && code <= engine.L + 10)
            out << "oBlockStart" << code - 11;
        else if (code >= engine.L + 11 && code <= 2 * engine.L + 10)
            out << "omega" << code - (engine.L + 11);
        else if (code >= 2 * engine.L + 11 && code <= 3 * engine.L + 9)
            out << "rBlockStart" << code - (2 * engine.L + 11);
        else if (code >= 3 * engine.L + 10 && code <= 4 * engine.L + 8)
            out << "rho" << code - (3 * engine.L + 10);
        else if (model.variableRate && code >= 4 * engine.L + 9 && code <= 5 * engine.L + 8)
            out << "rate" << code - (4 * engine.L + 9);
        else
            badCode("headings", code);
    }
    out << std::endl;
    return *this;
}

vellaKorBase& vellaKorBase::headings(std::ofstream& out) {
    return headings(out, myutils::tab);
}

vellaKorBase& vellaKorBase::record(std::ofstream& out, oEvent& ev, std::ostream& (*sep)(std::ostream&)) {
    // mu and kappa are the same in every block's matrix; the block at site 0 always exists.
    const oMatrix& first = *engine.siteToOBlock[0]->matrix;
    out << iter + 1;
    for (int f = 0; f < fields.size(); f++) {
        const int code = fields[f];
        out << sep;
        switch (code) {
            case -1:
                out << engine.thetaS();
                continue;
            case 0:
                out << first.mu;
                continue;
            case 1:
                out << first.kappa;
                continue;
            case 2:
                out << engine.indelLambda;
                continue;
            case 3:
                out << ev.moveType;
                continue;
            case 4:
                out << (ev.accepted ? 1 : 0);
                continue;
            case 5:
                out << ev.likelihood;
                continue;
            case 6:
                out << ev.alpha;
                continue;
            case 7:
                out << nOBlocks;
                continue;
            case 8:
                out << nRBlocks;
                continue;
            case 9:
                out << ev.param0;
                continue;
            case 10:
                out << ev.param1;
                continue;
            case kOBlockPriorColumn:
                out << model.oBlockPrior;
                continue;
            case kRBlockPriorColumn:
                out << model.rBlockPrior;
                continue;
            default:
                break;
        }
        if (code >= 11 && code <= engine.L + 10) {
            const int j = code - 11;
            out << (engine.siteToOBlock[j]->start == j ? 1 : 0);
        } else if (code >= engine.L + 11 && code <= 2 * engine.L + 10) {
            out << engine.siteToOBlock[code - (engine.L + 11)]->matrix->omega;
        } else if (code >= 2 * engine.L + 11 && code <= 3 * engine.L + 9) {
            const int j = code - (2 * engine.L + 11);
            out << (engine.intervalToRBlock[j]->start == j ? 1 : 0);
        } else if (code >= 3 * engine.L + 10 && code <= 4 * engine.L + 8) {
            out << engine.intervalToRBlock[code - (3 * engine.L + 10)]->rho;
        } else if (model.variableRate && code >= 4 * engine.L + 9 && code <= 5 * engine.L + 8) {
            out << engine.siteToOBlock[code - (4 * engine.L + 9)]->matrix->rate;
        } else {
            badCode("record", code);
        }
    }
    out << std::endl;
    if (out.fail() || out.bad()) myutils::error("vellaKorBase::record(): write fail");
    return *this;
}

vellaKorBase& vellaKorBase::record(std::ofstream& out, oEvent& ev) {
    return record(out, ev, myutils::tab);
}
