// QuartzCore as the programs include it: Core Image's few calls.
#pragma once

#include <QuartzCore/CIImage.h>
