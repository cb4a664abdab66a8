// The listener's GObject type. polkit offers the identities that may prove the action: the person proves who they
// are with their own password, so a user who is not among them is refused without a dialog.
#include "AgentListener.h"

#include "Authentication.h"

#include <unistd.h>

namespace {

// Plugs the agent into polkit by deriving a GObject type and filling two entries of its class
// table. polkit calls the first to begin an authentication and the second, once the callback has
// run, to collect the outcome. A GTask carries the result between them: it is either failed at
// once or handed to Authentication, which completes it later.
struct Hl40AgentListener {
    PolkitAgentListener parent;
};

struct Hl40AgentListenerClass {
    PolkitAgentListenerClass parentClass;
};

// Returns a pointer borrowed from the list, without a new reference, or null when the user is not
// in it. The type is tested before the cast because the list may also hold identities that are not
// users, such as groups.
PolkitIdentity* ownIdentity(GList* identities)
{
    for (GList* entry = identities; entry; entry = entry->next) {
        auto* identity = POLKIT_IDENTITY(entry->data);
        if (POLKIT_IS_UNIX_USER(identity) && uid_t(polkit_unix_user_get_uid(POLKIT_UNIX_USER(identity))) == getuid())
            return identity;
    }
    return nullptr;
}

void initiateAuthentication(PolkitAgentListener* listener, const gchar*, const gchar* message, const gchar*,
                            PolkitDetails*, const gchar* cookie, GList* identities, GCancellable* cancellable,
                            GAsyncReadyCallback callback, gpointer data)
{
    GTask* task = g_task_new(listener, cancellable, callback, data);
    PolkitIdentity* identity = ownIdentity(identities);
    if (!identity) {
        // The refusal goes through the task so that polkit's callback still runs. This path drops
        // the task's reference itself; on the other path Authentication takes it over.
        g_task_return_new_error(task, POLKIT_ERROR, POLKIT_ERROR_NOT_AUTHORIZED,
                                "only an administrator of this computer may do this");
        g_object_unref(task);
        return;
    }
    Authentication::start(task, message, cookie, identity, cancellable);
}

// Gives TRUE only if the task was completed with it; otherwise it moves the task's error to the
// caller.
gboolean initiateAuthenticationFinish(PolkitAgentListener*, GAsyncResult* result, GError** error)
{
    return g_task_propagate_boolean(G_TASK(result), error);
}

}  // namespace

// Generates the get_type function used below and expects init and class_init functions under
// exactly this prefix.
G_DEFINE_TYPE(Hl40AgentListener, hl40_agent_listener, POLKIT_AGENT_TYPE_LISTENER)

static void hl40_agent_listener_init(Hl40AgentListener*) {}

static void hl40_agent_listener_class_init(Hl40AgentListenerClass* type)
{
    auto* listener = POLKIT_AGENT_LISTENER_CLASS(type);
    listener->initiate_authentication = initiateAuthentication;
    listener->initiate_authentication_finish = initiateAuthenticationFinish;
}

// The caller owns the reference returned.
PolkitAgentListener* newAgentListener()
{
    return POLKIT_AGENT_LISTENER(g_object_new(hl40_agent_listener_get_type(), nullptr));
}
