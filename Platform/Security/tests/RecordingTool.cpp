// The program the authorization tests start with privileges: it writes to the file named by its first argument
// its arguments, its real, effective and saved users, what came on its standard input, and whether it found the
// authorization of the process that started it and could use it.
#include <Security/Authorization.h>

#include <unistd.h>

#include <cstdio>
#include <string>

// Started by pkexec it keeps root only as its saved user, which leaves it undumpable: the leak checker, which traces
// the process as it ends, cannot run there, and fails the run instead.
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}

int main(int argc, char** argv)
{
    // A test helper, not a command: it says so rather than record into a file named like an option ("--help").
    if (argc < 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: security_test_tool <record file> [argument]... (a program of the tests)\n");
        return 2;
    }
    std::FILE* record = std::fopen(argv[1], "w");
    if (!record)
        return 2;
    for (int i = 2; i < argc; ++i)
        std::fprintf(record, "argument %s\n", argv[i]);
    uid_t real = 0, effective = 0, saved = 0;
    getresuid(&real, &effective, &saved);
    std::fprintf(record, "users %d %d %d\n", int(real), int(effective), int(saved));
    std::string input;
    for (int c; (c = std::getchar()) != EOF;)
        input += char(c);
    std::fprintf(record, "input %s\n", input.c_str());

    AuthorizationRef authorization = nullptr;
    OSStatus status = AuthorizationCopyPrivilegedReference(&authorization, kAuthorizationFlagDefaults);
    std::fprintf(record, "reference %d\n", int(status));
    if (status == errAuthorizationSuccess) {
        AuthorizationItem item = {"com.velnor.kdt.Hl40Uninstaller", 0, nullptr, 0};
        AuthorizationRights rights = {1, &item};
        status = AuthorizationCopyRights(authorization, &rights, nullptr, kAuthorizationFlagExtendRights, nullptr);
        std::fprintf(record, "right %d\n", int(status));
        AuthorizationFree(authorization, kAuthorizationFlagDefaults);
    }
    std::fclose(record);
    return 0;
}
