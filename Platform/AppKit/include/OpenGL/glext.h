// OpenGL extensions (rectangle textures, shaders), as the platform's programs include them.
#pragma once

#include <OpenGL/gl.h>
