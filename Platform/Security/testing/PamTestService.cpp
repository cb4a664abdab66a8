// A private mount namespace in which the authorization helper's PAM service checks a test's password file.
#include <Hl40Testing/PamTestService.h>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <fstream>

namespace Hl40Testing {

namespace fs = std::filesystem;

// Gives the calling test its own view of /etc/pam.d, where the authorization service checks one
// user's password against a file. It returns an empty string on success, otherwise the reason the
// setup cannot be had.
std::string usePamTestService(const fs::path& folder, const std::string& user, const std::string& password)
{
    const fs::path module = HL40_PAM_MATRIX;
    if (module.empty() || !fs::exists(module))
        return "libpam-wrapper's pam_matrix module is not installed";
    if (geteuid() != 0)
        return "laying a PAM service needs root";
    // Mounts must be private before the bind below, or it could propagate out to the system's own
    // namespace.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return "no private mount namespace here";
    const fs::path services = folder / "pam.d", passwords = folder / "passdb";
    std::error_code error;
    // The copy is taken before the mount hides the original, so the other services stay available.
    fs::copy("/etc/pam.d", services, fs::copy_options::recursive, error);
    std::ofstream(passwords) << user << ":" << password << ":hl40-authorization\n";
    const std::string rule = module.string() + " passdb=" + passwords.string() + "\n";
    std::ofstream(services / "hl40-authorization") << "auth required " << rule << "account required " << rule;
    if (error || mount(services.c_str(), "/etc/pam.d", nullptr, MS_BIND, nullptr) != 0)
        return "the test's PAM services cannot be laid over /etc/pam.d";
    return {};
}

}  // namespace Hl40Testing
