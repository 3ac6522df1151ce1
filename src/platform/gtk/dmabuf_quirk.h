// A work-around for WebKitGTK's DMA-BUF renderer on machines without a GPU.
#pragma once

namespace mendrel::platform {

// Turns the DMA-BUF renderer off when the machine has no DRM device. Call it before
// the first web view exists; a WEBKIT_DISABLE_DMABUF_RENDERER already set is kept.
void apply_dmabuf_quirk();

}  // namespace mendrel::platform
