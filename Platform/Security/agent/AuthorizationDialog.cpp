// The authorization dialog's layout and texts.
#include "AuthorizationDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

// Builds the password window and switches it between its first request, a refusal and a later
// question. Both notes are created at the start and kept hidden; showWith then reveals one of them
// and reopens the window. The widgets are made without a parent, and the layouts hand them to the
// dialog, which deletes them with itself.
AuthorizationDialog::AuthorizationDialog(const QString& message, const QString& user)
    : m_notAccepted(new QLabel(tr("The password was not accepted. Try again."))), m_question(new QLabel),
      m_password(new QLineEdit)
{
    setWindowTitle(tr("Authenticate"));
    auto* layout = new QVBoxLayout(this);
    auto* reason = new QLabel(message + "\n\n" + tr("Type your password to allow this."));
    reason->setWordWrap(true);
    layout->addWidget(reason);
    m_notAccepted->hide();
    layout->addWidget(m_notAccepted);
    m_question->hide();
    layout->addWidget(m_question);

    auto* fields = new QFormLayout;
    auto* name = new QLineEdit(user);
    name->setReadOnly(true);
    // Without focus the name is skipped by the keyboard, and typing goes to the password.
    name->setFocusPolicy(Qt::NoFocus);
    fields->addRow(tr("Name:"), name);
    m_password->setEchoMode(QLineEdit::Password);
    fields->addRow(tr("Password:"), m_password);
    layout->addLayout(fields);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel | QDialogButtonBox::Ok);
    // Accepting and rejecting both hide the dialog and emit the signals Authentication listens to.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    m_password->setFocus();
}

void AuthorizationDialog::askAgain()
{
    // Hidden echo is set again because an earlier question may have shown its answer.
    showWith(m_notAccepted, QLineEdit::Password);
}

void AuthorizationDialog::ask(const QString& question, bool echo)
{
    m_question->setText(question);
    showWith(m_question, echo ? QLineEdit::Normal : QLineEdit::Password);
}

// The one note above the field (a refusal or a question) and an empty field.
void AuthorizationDialog::showWith(QLabel* shown, QLineEdit::EchoMode echo)
{
    // Cleared before the echo mode changes, so an old password never becomes readable when a
    // question allows visible text.
    clearPassword();
    m_notAccepted->setVisible(shown == m_notAccepted);
    m_question->setVisible(shown == m_question);
    m_password->setEchoMode(echo);
    m_password->setFocus();
    // OK has hidden the window, so it must be opened again; open returns at once and the answer
    // arrives as a signal.
    open();
}

QString AuthorizationDialog::password() const
{
    // The field keeps its text after this; the caller empties it with clearPassword.
    return m_password->text();
}

void AuthorizationDialog::clearPassword()
{
    m_password->clear();
}
