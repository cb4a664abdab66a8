// Everything of PreferencePanes, as a pane includes it.
#pragma once

#include <AppKit/AppKit.h>
#include <PreferencePanes/NSPreferencePane.h>
