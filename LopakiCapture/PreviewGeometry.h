// The preview's geometry: the picture's half-width in a 16:9 view, and the texture's rows (every other line).
#pragma once

// Half the picture's width in normalized device coordinates for a w x h frame shown in a 16:9 view.
double previewHalfWidth(int width, int height, bool sdAnamorphic);
// Texels per texture row: two frame lines, of 2vuy pixels (8-bit) or of 32-bit v210 words (10-bit).
int previewRowLength(int width, bool tenBits);
