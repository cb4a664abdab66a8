// A settings file to import: the property list of a box's settings domain. Its shape is checked before anything
// is applied, so that a damaged or foreign file never reaches the box or the stored settings.
#pragma once

#include <Foundation/Foundation.h>

namespace SettingsFile {

// The file's sections when it is a property-list dictionary holding at least one of the nine sections, each
// present section a dictionary whose known keys hold numbers or booleans (the delays arrays of numbers); nil
// otherwise.
NSDictionary* read(NSString* path);
// A section of the file, or an empty dictionary when the file lacks it.
NSDictionary* section(NSDictionary* file, CFStringRef key);

}  // namespace SettingsFile
