// The trace file: the current state every `thinning` iterations, for diagnostics tools that expect a
// `state` column, a posterior, likelihood and prior, and one column per quantity.

#include "sampler/output/trace.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <string>

#include "myutils/error.h"
#include "sampler/vellaKor.h"

TraceFile::TraceFile(vellaKor& vk) : vk_(vk), thinning_(vk.thinning) {
    if (!vk.traceOutput.isOpen()) return;
    out_ = &vk.traceOutput.stream();
    if (vk.resumeData) return;  // a continued run's trace already holds its heading and first rows
    *out_ << "state\tposterior\tlikelihood\tprior\tmu\tkappa\tphi\tthetaS\tnblocks\tnrblocks";
    for (int j = 0; j < vk.engine.L; ++j) *out_ << "\tomega" << j;
    for (int j = 0; j + 1 < vk.engine.L; ++j) *out_ << "\trho" << j;
    if (vk.model.variableRate)
        for (int j = 0; j < vk.engine.L; ++j) *out_ << "\trate" << j;
    if (vk.model.oBlockHyper.on) *out_ << "\toBlockPrior";
    if (vk.model.rBlockHyper.on) *out_ << "\trBlockPrior";
    *out_ << '\n';
    write(0);
}

TraceFile::~TraceFile() noexcept(false) {
    if (out_ == nullptr) return;
    out_->flush();
    const bool failed = out_->fail();
    const std::string name = vk_.traceOutput.path();
    vk_.traceOutput.close();
    out_ = nullptr;
    // A destructor may run while a fatal error unwinds; report only on the normal path.
    if (failed && std::uncaught_exceptions() == 0)
        myutils::error("vellaKor::go(): write failure on the trace file " + name);
}

// Ten significant digits: enough to tell blocks apart and to add likelihood and prior back up, and
// a row of a long gene stays a few kilobytes. Formatted into a buffer of the writer, so a row
// allocates nothing.
void TraceFile::number(double v) {
    const int n = std::snprintf(text_, sizeof text_, "\t%.10g", v);
    out_->write(text_, n);
}

void TraceFile::write(int state) {
    const double likelihood = vk_.logLikelihood;
    const double prior = vk_.model.logPriorOfState(vk_.engine, vk_.nOBlocks, vk_.nRBlocks);
    const oMatrix& first = *vk_.engine.siteToOBlock[0]->matrix;
    *out_ << state;
    for (double v : {likelihood + prior, likelihood, prior, first.mu, first.kappa, vk_.engine.indelLambda,
                     vk_.engine.thetaS()})
        number(v);
    *out_ << '\t' << vk_.nOBlocks << '\t' << vk_.nRBlocks;
    for (int j = 0; j < vk_.engine.L; ++j) number(vk_.engine.siteToOBlock[j]->matrix->omega);
    for (int j = 0; j + 1 < vk_.engine.L; ++j) number(vk_.engine.intervalToRBlock[j]->rho);
    if (vk_.model.variableRate)
        for (int j = 0; j < vk_.engine.L; ++j) number(vk_.engine.siteToOBlock[j]->matrix->rate);
    if (vk_.model.oBlockHyper.on) number(vk_.model.oBlockPrior);
    if (vk_.model.rBlockHyper.on) number(vk_.model.rBlockPrior);
    *out_ << '\n';
    if (out_->fail())
        myutils::error("vellaKor::go(): write failure on the trace file " + vk_.traceOutput.path());
}
