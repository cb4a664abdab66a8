// QuickTime's umbrella header.
#pragma once

#include <QuickTime/Components.h>
#include <QuickTime/FixMath.h>
#include <QuickTime/Gestalt.h>
#include <QuickTime/ImageCodec.h>
#include <QuickTime/ImageCompression.h>
#include <QuickTime/MacMemory.h>
#include <QuickTime/Movies.h>
#include <QuickTime/QuickDraw.h>
#include <QuickTime/Resources.h>
#include <QuickTime/TextUtils.h>
#include <QuickTime/ToolboxTypes.h>
#include <QuickTime/Dialogs.h>
