// Encoders for the file types Qt does not write: GIF through giflib, JPEG 2000 through OpenJPEG.
#pragma once

#include <string>
#include <vector>

class QImage;

namespace AppKit {

// Each fills `out` and returns true, or returns false with `error` set.
bool encodeGif(const QImage& image, std::vector<unsigned char>& out, std::string& error);
// `quality` from 0.0 to 1.0; 1.0 encodes without loss.
bool encodeJpeg2000(const QImage& image, double quality, std::vector<unsigned char>& out, std::string& error);

}  // namespace AppKit
