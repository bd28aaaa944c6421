// What the fuzz targets share: their error messages silenced, and the checks every model they
// build must pass. A failed check stops the run with a trap, which libFuzzer reports with the input.
#pragma once

#include "level/Model.h"
#include "util/ErrorMessage.h"

// Error messages go nowhere: most inputs are refused, and each refusal would be shown.
inline void silenceErrorMessages() {
    static const bool installed = (setErrorMessageHandler([](const char*) {}), true);
    (void)installed;
}

// Every index names a value of its stream, and the batches tile the index array in order.
inline void checkModelIndices(const Model& model) {
    for (unsigned s = 0; s < model.streamCount(); s++) {
        const Stream& st = model.stream(int(s));
        for (unsigned i = 0; i < model.indexCount; i++)
            if (st.indices[i] >= st.nValues) __builtin_trap();
    }
    unsigned next = 0;
    for (unsigned b = 0; b < model.batchCount(); b++) {
        if (model.batch(int(b)).startIndex != next) __builtin_trap();
        next += model.batch(int(b)).nIndices;
    }
    if (next != model.indexCount) __builtin_trap();
}
