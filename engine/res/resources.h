// Identifiers of the engine's own resources (engine/res/engine.rc).
#pragma once

#define ZEL_RES_LOGO 101        // RCDATA: the start-up logo, a PNG image with alpha
#define ZEL_RES_COMPONENTS 102  // BITMAP: six 32 x 16 component pictures, magenta transparent
#define ZEL_RES_THUMBNAIL 103   // BITMAP: the taskbar thumbnail button, 24 x 24
#define ZEL_RES_OVERLAY 104     // BITMAP: the taskbar overlay picture, 32 x 32
