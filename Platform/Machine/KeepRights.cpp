// Linked into a program that runs with rights its user lacks (one pkexec starts), and
// initialised before every other library (-z initfirst): the cryptography library that FFmpeg's network protocols
// bring in gives up a set-user-ID process's rights when its secure memory starts, which a library's initialiser
// does as it loads, so such a program would reach its main with its user's rights alone.
#include <gcrypt.h>

namespace {

__attribute__((constructor)) void keepRights()
{
    gcry_control(GCRYCTL_DISABLE_PRIV_DROP, 0);
}

}  // namespace
