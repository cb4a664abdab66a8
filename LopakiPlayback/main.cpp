// Velnor LoPaKi Playback: the application main, with its delegate.
#include <AppKit/AppKit.h>

int main(int argc, const char* argv[])
{
    return NSApplicationMain(argc, argv);
}
