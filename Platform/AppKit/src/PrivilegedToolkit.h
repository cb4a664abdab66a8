// Qt in a process with raised rights: code and configuration only from where root alone could have put them.
#pragma once

namespace AppKit {

// In secure execution, before Qt's application is made: removes the variables by which the real user steers what
// Qt and the desktop's integration load or read (Qt's own, the desktop session's, the XDG folders), and leaves Qt
// its own plug-in folder alone to search. Ends the process with one line when that folder or the program's own
// (which Qt also searches) could be changed by someone other than root. Does nothing otherwise.
void confineQtToRootsFiles();

}  // namespace AppKit
