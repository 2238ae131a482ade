// pictures.h -- where the asset generator paints the details of zumbla.dat's pictures that the
// tests read back, in pixels: one place for both, so a picture redrawn elsewhere fails a test
// instead of passing one that looks in the old place.
#pragma once

// The preview pictures draw their piece's shape centred in the 80 by 80 box, one square of this
// many pixels a block, each block a pixel inside its square.
constexpr int PREVIEW_BLOCK_PITCH = 16;
