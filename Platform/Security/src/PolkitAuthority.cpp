// Asking polkitd through libpolkit-gobject-1.
#include "PolkitAuthority.h"

#include <polkit/polkit.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace Security {
namespace {

// Asks polkitd about one action and reduces its reply to a PolkitAnswer, and finds which
// registered action belongs to a program path and its argument. Both calls fetch the authority
// themselves, block until the daemon replies, and hold their GLib objects in Owned so that early
// returns release them.
constexpr char kExecPath[] = "org.freedesktop.policykit.exec.path";
constexpr char kExecArgument[] = "org.freedesktop.policykit.exec.argv1";

template <typename Object>
struct Unref {
    void operator()(Object* object) const { g_object_unref(object); }
};
template <typename Object>
using Owned = std::unique_ptr<Object, Unref<Object>>;

Owned<PolkitAuthority> authority()
{
    GError* error = nullptr;
    Owned<PolkitAuthority> found(polkit_authority_get_sync(nullptr, &error));
    if (!found) {
        std::fprintf(stderr, "Security: no polkit authority: %s\n", error ? error->message : "unknown");
        g_clear_error(&error);
    }
    return found;
}

// Dismissed is tested before the challenge: a result carrying both would otherwise come back as
// NeedsProof, and judgeAction would start its own agent to ask someone who had just cancelled.
PolkitAnswer answerOf(PolkitAuthorizationResult* result)
{
    if (polkit_authorization_result_get_is_authorized(result))
        return PolkitAnswer::Authorized;
    if (polkit_authorization_result_get_dismissed(result))
        return PolkitAnswer::Dismissed;
    return polkit_authorization_result_get_is_challenge(result) ? PolkitAnswer::NeedsProof : PolkitAnswer::Denied;
}

}  // namespace

PolkitAnswer checkAuthorization(const std::string& action, bool allowInteraction)
{
    Owned<PolkitAuthority> polkit = authority();
    if (!polkit)
        return PolkitAnswer::Failed;
    // The 0 leaves the process's start time for polkit to look up; the owner is given outright as
    // the real user.
    Owned<PolkitSubject> subject(polkit_unix_process_new_for_owner(getpid(), 0, gint(getuid())));
    auto flags = allowInteraction ? POLKIT_CHECK_AUTHORIZATION_FLAGS_ALLOW_USER_INTERACTION
                                  : POLKIT_CHECK_AUTHORIZATION_FLAGS_NONE;
    GError* error = nullptr;
    Owned<PolkitAuthorizationResult> result(polkit_authority_check_authorization_sync(
        polkit.get(), subject.get(), action.c_str(), nullptr, flags, nullptr, &error));
    if (!result) {
        std::fprintf(stderr, "Security: polkit cannot judge %s: %s\n", action.c_str(),
                     error ? error->message : "unknown");
        g_clear_error(&error);
        return PolkitAnswer::Failed;
    }
    return answerOf(result.get());
}

std::string execActionFor(const std::string& path, const std::vector<std::string>& arguments)
{
    Owned<PolkitAuthority> polkit = authority();
    // The annotations matched below describe one argument, so any other number finds nothing.
    if (!polkit || arguments.size() != 1)
        return {};
    GError* error = nullptr;
    GList* actions = polkit_authority_enumerate_actions_sync(polkit.get(), nullptr, &error);
    // On failure the list is null, the loop is skipped and the result is empty.
    g_clear_error(&error);
    std::string found;
    for (GList* entry = actions; entry; entry = entry->next) {
        auto* action = POLKIT_ACTION_DESCRIPTION(entry->data);
        const gchar* program = polkit_action_description_get_annotation(action, kExecPath);
        const gchar* argument = polkit_action_description_get_annotation(action, kExecArgument);
        // Either annotation may be absent, and comparing a std::string with null is undefined, so
        // both are tested first. The first match wins.
        if (found.empty() && program && argument && path == program && arguments[0] == argument)
            found = polkit_action_description_get_action_id(action);
    }
    g_list_free_full(actions, g_object_unref);
    return found;
}

}  // namespace Security
