// A stand-in for the user's agent: appends "start <arguments>" to the record file named by its first argument,
// exits with 1 while the record holds no more starts than its second argument says, and then either exits with 0
// ("exit") or waits for SIGTERM and records "stop" ("wait").
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

const char* s_record;

// Only calls that are safe in a signal handler.
void recordStop(int)
{
    int fd = open(s_record, O_WRONLY | O_APPEND);
    if (fd >= 0 && write(fd, "stop\n", 5) == 5)
        close(fd);
    _exit(0);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    s_record = argv[1];
    int failures = std::atoi(argv[2]);
    std::string line = "start";
    for (int i = 2; i < argc; ++i)
        line += std::string(" ") + argv[i];
    int starts = 0;
    {
        std::ifstream record(s_record);
        for (std::string previous; std::getline(record, previous);)
            starts += previous.rfind("start", 0) == 0;
    }
    struct sigaction action {};
    action.sa_handler = recordStop;
    sigaction(SIGTERM, &action, nullptr);
    std::ofstream(s_record, std::ios::app) << line << "\n";
    if (starts < failures)
        return 1;
    if (!std::strcmp(argv[3], "exit"))
        return 0;
    for (;;)
        pause();
}
