// Velnor HDMI Calibration Utility. Started without arguments (by the preference pane or by hand) it asks for the
// global-save right and starts itself again with administrator rights and the argument "restartAuth", which
// opens the window; it waits for that run and exits with its status, or, when the right is refused or the relaunch
// fails, tells the person in an alert and exits with 1 (without an alert when the person cancelled the password
// dialog).
#include "ApplicationController.h"
#include "CommandUsage.h"
#include "GlobalSaveRight.h"

#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* kRestartArgument = "restartAuth";
constexpr int kExitFailure = 1;

bool isRelaunch(int argc, const char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (strncmp(argv[i], kRestartArgument, strlen(kRestartArgument)) == 0)
            return true;
    }
    return false;
}

int runApplication(int argc, const char* argv[])
{
    ApplicationController* controller = new ApplicationController;
    NSApplication::sharedApplication()->setDelegate(controller);
    int status = NSApplicationMain(argc, argv);
    NSApplication::sharedApplication()->setDelegate(nullptr);
    controller->release();
    return status;
}

// Started from the pane, the person sees no standard error: why nothing opens is told in an alert.
void tellPerson(const char* textKey)
{
    NSApplication::sharedApplication()->finishLaunching();
    ApplicationController::showAlert("QUIT_BUTTON", ApplicationController::localized(textKey));
}

int relaunchWithPrivileges()
{
    AuthorizationRef authorization = nullptr;
    OSStatus status = GlobalSaveRight::request(&authorization);
    int exitStatus = kExitFailure;
    if (status == errAuthorizationSuccess) {
        char self[PATH_MAX];
        ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
        std::string argument = kRestartArgument;
        char* arguments[] = {argument.data(), nullptr};
        status = errAuthorizationToolExecuteFailure;
        if (length > 0) {
            self[length] = '\0';
            status = AuthorizationExecuteWithPrivileges(authorization, self, kAuthorizationFlagDefaults, arguments,
                                                        nullptr);
        }
        int childStatus = 0;
        if (status != errAuthorizationSuccess) {
            fprintf(stderr, "hdmi-calibration: the relaunch with administrator rights failed (%d)\n", int(status));
            tellPerson("RELAUNCH_FAILED_ALERT_MESSAGE");
        } else if (wait(&childStatus) > 0 && WIFEXITED(childStatus)) {
            exitStatus = WEXITSTATUS(childStatus);
        }
    } else {
        fprintf(stderr, "hdmi-calibration: the right %s was not granted (%d)\n", GlobalSaveRight::kName, int(status));
        if (status != errAuthorizationCanceled)  // the person who cancelled knows why nothing opens
            tellPerson("RIGHT_REFUSED_ALERT_MESSAGE");
    }
    if (authorization)
        AuthorizationFree(authorization, kAuthorizationFlagDestroyRights);
    return exitStatus;
}

}  // namespace

int main(int argc, const char* argv[])
{
    // Before the right is asked for: "--help" never asks for a password.
    if (auto status = CommandUsage(argv[0], "\n  Asks for the right to save for every user, then opens the window.")
                          .answerBeforeWindows(argc, argv))
        return *status;
    if (isRelaunch(argc, argv))
        return runApplication(argc, argv);
    return relaunchWithPrivileges();
}
