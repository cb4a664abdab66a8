// Asking the person and letting polkit's helper check the password, at most three times.
#include "Authentication.h"

#include "AuthorizationDialog.h"

#include <QMetaObject>

#include <pwd.h>
#include <unistd.h>

namespace {

constexpr int kAttempts = 3;

QString userName()
{
    const passwd* entry = getpwuid(getuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(getuid());
}

void forget(QByteArray& secret)
{
    secret.fill('\0');
    secret = QByteArray();
}

// An answer holding a NUL byte would reach the helper cut short, as a shorter one: it is never sent.
void respond(PolkitAgentSession* session, QByteArray& answer)
{
    if (answer.contains('\0'))
        polkit_agent_session_cancel(session);
    else
        polkit_agent_session_response(session, answer.constData());
    forget(answer);
}

}  // namespace

void Authentication::start(GTask* task, const char* message, const char* cookie, PolkitIdentity* identity,
                           GCancellable* cancellable)
{
    new Authentication(task, message, cookie, identity, cancellable);
}

Authentication::Authentication(GTask* task, const char* message, const char* cookie, PolkitIdentity* identity,
                               GCancellable* cancellable)
    : m_task(task), m_cookie(cookie), m_identity(POLKIT_IDENTITY(g_object_ref(identity))),
      m_cancellable(cancellable ? G_CANCELLABLE(g_object_ref(cancellable)) : nullptr),
      m_dialog(std::make_unique<AuthorizationDialog>(QString::fromUtf8(message), userName()))
{
    QObject::connect(m_dialog.get(), &QDialog::accepted, [this] { answered(); });
    QObject::connect(m_dialog.get(), &QDialog::rejected, [this] {
        finish(g_error_new(POLKIT_ERROR, POLKIT_ERROR_CANCELLED, "the person cancelled"));
    });
    if (m_cancellable)
        m_cancelHandler = g_cancellable_connect(m_cancellable, G_CALLBACK(onCancelled), this, nullptr);
    m_dialog->open();
}

Authentication::~Authentication()
{
    forget(m_password);
    endSession();
    if (m_cancellable) {
        g_cancellable_disconnect(m_cancellable, m_cancelHandler);
        g_object_unref(m_cancellable);
    }
    g_object_unref(m_identity);
}

// The password starts a check; the answer to a later question of that check goes to the check.
void Authentication::answered()
{
    m_password = m_dialog->password().toUtf8();
    m_dialog->clearPassword();
    if (m_questionShown) {
        m_questionShown = false;
        respond(m_session, m_password);
        return;
    }
    m_passwordPending = true;
    ++m_attempts;
    endSession();
    m_session = polkit_agent_session_new(m_identity, m_cookie.constData());
    m_sessionRunning = true;
    g_signal_connect(m_session, "request", G_CALLBACK(onRequest), this);
    g_signal_connect(m_session, "completed", G_CALLBACK(onCompleted), this);
    polkit_agent_session_initiate(m_session);
}

// PAM's first question takes the password typed; each later one (a new password, a code) is shown in the dialog with
// its own text, and answered with what the person types there.
void Authentication::onRequest(PolkitAgentSession* session, const gchar* request, gboolean echo, gpointer self)
{
    auto* authentication = static_cast<Authentication*>(self);
    if (authentication->m_passwordPending) {
        authentication->m_passwordPending = false;
        respond(session, authentication->m_password);
        return;
    }
    const QString question = QString::fromUtf8(request);
    QMetaObject::invokeMethod(
        authentication->m_dialog.get(),
        [authentication, question, echo] {
            authentication->m_questionShown = true;
            authentication->m_dialog->ask(question, echo);
        },
        Qt::QueuedConnection);
}

// A check still running (the person cancelled at a later question) is cancelled without telling this object.
void Authentication::endSession()
{
    if (!m_session)
        return;
    g_signal_handlers_disconnect_by_data(m_session, this);
    if (m_sessionRunning)
        polkit_agent_session_cancel(m_session);
    g_object_unref(m_session);
    m_session = nullptr;
    m_sessionRunning = false;
}

void Authentication::onCompleted(PolkitAgentSession*, gboolean gained, gpointer self)
{
    auto* authentication = static_cast<Authentication*>(self);
    authentication->m_sessionRunning = false;
    // Answered from the main loop: the session is not to be released inside its own signal.
    QMetaObject::invokeMethod(
        authentication->m_dialog.get(),
        [authentication, gained] {
            authentication->m_questionShown = false;
            authentication->m_passwordPending = false;
            if (gained)
                authentication->finish(nullptr);
            else if (authentication->m_attempts < kAttempts)
                authentication->m_dialog->askAgain();
            else
                authentication->finish(g_error_new(POLKIT_ERROR, POLKIT_ERROR_FAILED, "the password was not accepted"));
        },
        Qt::QueuedConnection);
}

void Authentication::onCancelled(GCancellable*, gpointer self)
{
    auto* authentication = static_cast<Authentication*>(self);
    QMetaObject::invokeMethod(
        authentication->m_dialog.get(),
        [authentication] {
            authentication->finish(g_error_new(POLKIT_ERROR, POLKIT_ERROR_CANCELLED, "polkit cancelled it"));
        },
        Qt::QueuedConnection);
}

void Authentication::finish(GError* error)
{
    if (m_finished) {
        g_clear_error(&error);
        return;
    }
    m_finished = true;
    m_dialog->hide();
    if (error)
        g_task_return_error(m_task, error);
    else
        g_task_return_boolean(m_task, TRUE);
    g_object_unref(m_task);
    QMetaObject::invokeMethod(m_dialog.get(), [this] { delete this; }, Qt::QueuedConnection);
}
