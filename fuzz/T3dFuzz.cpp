// Feeds arbitrary bytes to Model::loadT3dText as a map's text and checks the model it builds: every
// index names a value of its stream, and the batches tile the index array in order. Welding and
// assembling the result must stay inside the arrays too.
#include "level/Model.h"
#include "util/ErrorMessage.h"

#include <cstdint>

static void quiet(const char*) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool installed = (setErrorMessageHandler(quiet), true);
    (void)installed;

    Model model;
    const unsigned switches = size % 8;
    const char* text = reinterpret_cast<const char*>(data);
    if (!model.loadT3dText("fuzz input", text, size, switches & 1, switches & 2, switches & 4, 256.0f)) {
        if (model.streamCount() != 0 || model.batchCount() != 0) __builtin_trap();
        return 0;
    }
    if (model.streamCount() != 5 || model.indexCount % 3 != 0) __builtin_trap();
    for (unsigned s = 0; s < model.streamCount(); s++) {
        const Stream& st = model.stream(int(s));
        for (unsigned i = 0; i < model.indexCount; i++) {
            if (st.indices[i] >= st.nValues) __builtin_trap();
        }
    }
    unsigned next = 0;
    for (unsigned b = 0; b < model.batchCount(); b++) {
        if (model.batch(int(b)).startIndex != next) __builtin_trap();
        next += model.batch(int(b)).nIndices;
    }
    if (next != model.indexCount) __builtin_trap();

    DrawableView view;
    if (!model.prepareUpload(false, view) || view.vertexCount > model.indexCount) __builtin_trap();
    model.finishUpload(false);
    return 0;
}
