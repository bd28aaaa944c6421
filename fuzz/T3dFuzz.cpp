// Feeds arbitrary bytes to Model::loadT3dText as a map's text and checks the model it builds: every
// index names a value of its stream, and the batches tile the index array in order. Welding and
// assembling the result must stay inside the arrays too.
#include "fuzz/FuzzChecks.h"
#include "level/Model.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    silenceErrorMessages();

    Model model;
    const unsigned switches = size % 8;
    const char* text = reinterpret_cast<const char*>(data);
    if (!model.loadT3dText("fuzz input", text, size, switches & 1, switches & 2, switches & 4, 256.0f)) {
        if (model.streamCount() != 0 || model.batchCount() != 0) __builtin_trap();
        return 0;
    }
    if (model.streamCount() != 5 || model.indexCount % 3 != 0) __builtin_trap();
    checkModelIndices(model);

    DrawableView view;
    if (!model.prepareUpload(false, view) || view.vertexCount > model.indexCount) __builtin_trap();
    model.finishUpload(false);
    return 0;
}
