// Writing the art to disk: 8-bit RGB PNG (libpng) and 24-bit BMP.
#pragma once

#include <string>

#include "assets/canvas.h"

namespace art {

// Each returns false (and says why on standard error) when the file cannot
// be written.
bool write_png(const std::string& path, const Canvas& picture);
bool write_bmp(const std::string& path, const Canvas& picture);

}  // namespace art
