// A program that a test installs set-user-ID: it keeps a page of its own (0x5A bytes) at the address and length
// it is given, says "r" when the page is there, and waits to be killed.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    void* wanted = reinterpret_cast<void*>(std::strtoull(argv[1], nullptr, 0));
    size_t length = std::strtoull(argv[2], nullptr, 0);
    void* page = mmap(wanted, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1,
                      0);
    if (page != wanted)
        return 1;
    std::memset(page, 0x5A, length);
    if (write(STDOUT_FILENO, "r", 1) != 1)
        return 1;
    pause();
    return 0;
}
