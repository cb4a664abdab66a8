// The folders a program's paths start from; they follow the preference root (see HL40Preferences.h), so that
// tests that move it move "~" too.
#pragma once

class NSString;

NSString* NSHomeDirectory();
NSString* NSTemporaryDirectory();
