// Drawing a level model with the renderer: the one place where level/ and render/ meet, above
// both, so the level library stays pure geometry (the offline tools link no GL or window system).
#pragma once

#include "render/RendererTypes.h"

class Model;
class Renderer;

// Creates the vertex format (for shader, -1 for none), the vertex buffer and the index buffer
// from the model (see Model::prepareUpload) and stores their handles in it. Returns the vertex
// count, 0 when there are no streams or the renderer refused an object (handles made before stay
// stored).
unsigned uploadModel(Renderer& renderer, Model& model, bool keep, ShaderHandle shader);
// Binds the uploaded objects on the renderer's back end and draws every index, or one batch's run
// (a batch outside the model draws nothing). The caller has selected and committed everything else.
void drawModel(Renderer& renderer, const Model& model);
void drawModelBatch(Renderer& renderer, const Model& model, int batch);
