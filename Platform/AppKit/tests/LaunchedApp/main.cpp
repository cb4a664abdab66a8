// The application the workspace test launches: says it started, and with how many arguments, into the pipe
// HL40_TEST_LAUNCH_FIFO names.
#include <cstdio>
#include <cstdlib>

int main(int argc, char**)
{
    const char* fifo = getenv("HL40_TEST_LAUNCH_FIFO");
    FILE* out = fifo ? fopen(fifo, "w") : nullptr;
    if (!out)
        return 1;
    fprintf(out, "launched with %d argument(s)\n", argc - 1);
    fclose(out);
    return 0;
}
