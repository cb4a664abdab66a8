// OpenGL as the platform's programs include it: the system's GL with the 2.x entry points and extensions.
#pragma once

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>
