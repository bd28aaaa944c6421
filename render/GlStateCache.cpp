// GlStateCache: the fixed-function state and the render targets, sent only where GL holds
// something else.
#include "render/GlStateCache.h"

// Keeps a record of what GL holds and calls GL only where a request differs from it. Each send
// method compares, makes the call and then updates its field, so a GL call made past the cache
// leaves the record stale until forget resets it. startContext and setDrawBuffers prepare the
// context and the attachment list. For render targets the record is shared with the Renderer,
// whose current* fields say what is attached to the framebuffer object.
void GlStateCache::startContext() {
    frontFace = glstate::CW;
    gl.enable(gl.depthTestCapability);
    gl.depthFunc(glstate::LEQUAL);
    gl.frontFace(glstate::CW);
    gl.pixelStore(glstate::PACK_ALIGNMENT, 1);
    gl.pixelStore(glstate::UNPACK_ALIGNMENT, 1);
}

// With a limit of 4, entries 0 to 3 name attachments 0 to 3 and the rest are 0, which is GL_NONE.
// sendRenderTargets passes this list on, so it has to be filled before then.
void GlStateCache::setDrawBuffers(int maxRenderTargets) {
    for (int i = 0; i < MAX_RENDER_TARGETS; ++i)
        drawBuffers[i] = i < maxRenderTargets ? glstate::COLOR_ATTACHMENT0 + unsigned(i) : 0;
}

// Sends nothing itself; it only rewrites the values that the next send calls compare with.
void GlStateCache::forget() {
    blendEnabled = false;
    blendSrc = int(glstate::ONE);
    blendDst = int(glstate::ZERO);
    blendEquation = int(glstate::FUNC_ADD);
    colorWriteMask = 15;
    depthTest = true;
    depthWrite = true;
    depthFunc = int(glstate::LESS);  // the context holds GL_LEQUAL after construction
    cullMode = 0;
    // 0 equals no real face, so the next state that culls sends its face.
    cullFace = gl.keepsCullFace ? int(glstate::BACK) : 0;
    fillMode = int(glstate::FILL);
    multisample = true;
    scissor = false;
}

namespace {

void enableOrDisable(const GlStateCalls& gl, unsigned capability, bool enable) {
    if (enable)
        gl.enable(capability);
    else
        gl.disable(capability);
}

}  // namespace

// Factors and equation are compared only while blending is wanted. Switching it off leaves them
// recorded, so switching it on again with the same ones costs a single enable.
void GlStateCache::sendBlend(const BlendStateRecord* r) {
    if (r != nullptr && r->enabled) {
        if (!blendEnabled) {
            gl.enable(gl.blendCapability);
            blendEnabled = true;
        }
        if (r->srcFactor != blendSrc || r->dstFactor != blendDst) {
            blendSrc = r->srcFactor;
            blendDst = r->dstFactor;
            gl.blendFunc(unsigned(r->srcFactor), unsigned(r->dstFactor));
        }
        if (r->equation != blendEquation) {
            blendEquation = r->equation;
            gl.blendEquation(unsigned(r->equation));
        }
    } else if (blendEnabled) {
        gl.disable(gl.blendCapability);
        blendEnabled = false;
    }
    // The write mask applies with blending off too, so it is handled outside the branch above.
    const int mask = r == nullptr ? 15 : r->writeMask;
    if (mask != colorWriteMask) {
        // Bit 0 is red, bit 1 green, bit 2 blue and bit 3 alpha: a mask of 7 writes the colours
        // and keeps alpha.
        gl.colorMask((mask & 1) != 0, ((mask >> 1) & 1) != 0, ((mask >> 2) & 1) != 0, ((mask >> 3) & 1) != 0);
        colorWriteMask = mask;
    }
}

// With the test off, write and function are neither sent nor recorded, so the record still matches
// GL when a later state turns the test on.
void GlStateCache::sendDepth(const DepthStateRecord* r) {
    const DepthStateRecord state = r == nullptr ? DepthStateRecord{int(glstate::LESS), true, true} : *r;
    if (state.test != depthTest) {
        enableOrDisable(gl, gl.depthTestCapability, state.test);
        depthTest = state.test;
    }
    if (!state.test) return;  // GL keeps the mask and function while the test is off
    if (state.write != depthWrite) {
        gl.depthMask(state.write ? 1 : 0);
        depthWrite = state.write;
    }
    if (state.function != depthFunc) {
        gl.depthFunc(unsigned(state.function));
        depthFunc = state.function;
    }
}

void GlStateCache::sendRaster(const RasterStateRecord& state) {
    if (state.cullMode != cullMode) {
        if (state.cullMode != 0) {
            // Enabled only when coming from no culling; a change from one face to another needs
            // just the new face.
            if (cullMode == 0) gl.enable(gl.cullCapability);
            // GL keeps the face while culling is off.
            if (state.cullMode != cullFace) {
                gl.cullFace(unsigned(state.cullMode));
                cullFace = state.cullMode;
            }
        } else {
            gl.disable(gl.cullCapability);
            // Back faces, then no culling, then back faces again sends the face a second time only
            // through this reset.
            if (!gl.keepsCullFace) cullFace = 0;
        }
        cullMode = state.cullMode;
    }
    if (state.fillMode != fillMode && gl.polygonMode != nullptr) gl.polygonMode(unsigned(state.fillMode));
    // Recorded even where there is no call to make, as is multisample below.
    fillMode = state.fillMode;
    if (state.multisample != multisample && gl.multisampleCapability != 0)
        enableOrDisable(gl, gl.multisampleCapability, state.multisample);
    multisample = state.multisample;
    if (state.scissor != scissor) {
        enableOrDisable(gl, gl.scissorCapability, state.scissor);
        scissor = state.scissor;
    }
}

void GlStateCache::sendFrontFace(unsigned winding) {
    if (winding == frontFace) return;
    gl.frontFace(winding);
    frontFace = winding;
}

// Needs at least one colour target, since the first one decides viewport and winding. The
// framebuffer is bound on every call, because the attachment and draw buffer calls act on the
// bound one.
void GlStateCache::sendRenderTargets(Renderer& r, const TextureHandle* colorTargets, int n, TextureHandle depthTarget,
                                     const int* faces) {
    if (framebufferObject == 0) gl.genFramebuffers(1, &framebufferObject);
    gl.bindFramebuffer(glstate::FRAMEBUFFER, framebufferObject);
    for (int i = 0; i < n; ++i) {
        const TextureHandle t = colorTargets[i];
        const TextureRecord& texture = r.textures[t];
        const unsigned attachment = glstate::COLOR_ATTACHMENT0 + unsigned(i);
        if (texture.flags & TEX_CUBEMAP) {
            const int face = faces != nullptr ? faces[i] : 0;
            // The same cube map with another face is a new attachment, so both are compared.
            if (t != r.currentColorTargets[i] || face != r.currentFaces[i]) {
                gl.framebufferTexture2D(glstate::FRAMEBUFFER, attachment,
                                        glstate::TEXTURE_CUBE_MAP_POSITIVE_X + unsigned(face), texture.glName, 0);
                r.currentColorTargets[i] = t;
                r.currentFaces[i] = face;
            }
        } else if (t != r.currentColorTargets[i]) {
            gl.framebufferTexture2D(glstate::FRAMEBUFFER, attachment, glstate::TEXTURE_2D, texture.glName, 0);
            r.currentColorTargets[i] = t;
        }
    }
    if (n != r.currentTargetCount) {
        // Going from three targets to one detaches 1 and 2. Their handles become -1, so that using
        // the same textures there later attaches them again.
        for (int i = n; i < r.currentTargetCount; ++i) {
            gl.framebufferTexture2D(glstate::FRAMEBUFFER, glstate::COLOR_ATTACHMENT0 + unsigned(i), glstate::TEXTURE_2D,
                                    0, 0);
            r.currentColorTargets[i] = -1;
        }
        gl.drawBuffers(n, drawBuffers);
        r.currentTargetCount = n;
    }
    if (depthTarget != r.currentDepthTarget) {
        gl.framebufferRenderbuffer(glstate::FRAMEBUFFER, glstate::DEPTH_ATTACHMENT, glstate::RENDERBUFFER,
                                   depthTarget < 0 ? 0 : r.textures[depthTarget].glName);
        r.currentDepthTarget = depthTarget;
    }
    const TextureRecord& first = r.textures[colorTargets[0]];
    sendFrontFace((first.flags & TEX_CUBEMAP) ? glstate::CCW : glstate::CW);
    gl.viewport(0, 0, first.width, first.height);
}

// The current* targets are left alone: the framebuffer object keeps its attachments while unbound,
// so a return to the same targets attaches nothing.
void GlStateCache::sendBackBuffer(const Renderer& r) {
    gl.bindFramebuffer(glstate::FRAMEBUFFER, 0);
    gl.viewport(0, 0, r.viewportWidth, r.viewportHeight);
    sendFrontFace(glstate::CW);
}
