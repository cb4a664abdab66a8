// One authentication polkit asked the agent for: the dialog, and polkit's session that checks the password.
#pragma once

#define POLKIT_AGENT_I_KNOW_API_IS_SUBJECT_TO_CHANGE
#include <polkitagent/polkitagent.h>

#include <QByteArray>

#include <memory>

class AuthorizationDialog;

class Authentication {
public:
    // Takes `task` (answered once, then the object deletes itself) and a reference to `identity`.
    static void start(GTask* task, const char* message, const char* cookie, PolkitIdentity* identity,
                      GCancellable* cancellable);

private:
    Authentication(GTask* task, const char* message, const char* cookie, PolkitIdentity* identity,
                   GCancellable* cancellable);
    ~Authentication();

    void answered();
    void endSession();
    void finish(GError* error);
    static void onRequest(PolkitAgentSession* session, const gchar* request, gboolean echo, gpointer self);
    static void onCompleted(PolkitAgentSession* session, gboolean gained, gpointer self);
    static void onCancelled(GCancellable* cancellable, gpointer self);

    GTask* m_task;
    QByteArray m_cookie;
    PolkitIdentity* m_identity;
    GCancellable* m_cancellable;
    gulong m_cancelHandler = 0;
    std::unique_ptr<AuthorizationDialog> m_dialog;
    PolkitAgentSession* m_session = nullptr;
    QByteArray m_password;
    bool m_sessionRunning = false;
    bool m_passwordPending = false;  // typed, and not yet asked for by the check
    bool m_questionShown = false;    // the dialog asks a later question of the running check
    int m_attempts = 0;
    bool m_finished = false;
};
