// The authorization dialog's layout and texts.
#include "AuthorizationDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

// Builds the whole window in the constructor and keeps only the password field for later. The
// caller runs the dialog and, once it was accepted, reads the typed text back through password().
// The buttons do no more than end the dialog with accept or reject; whether the password is right
// is not decided here.
AuthorizationDialog::AuthorizationDialog(const QString& program, const QString& right, const QString& user,
                                         int attempt)
    : m_password(new QLineEdit)
{
    setWindowTitle(tr("Authenticate"));
    auto* layout = new QVBoxLayout(this);
    auto* reason = new QLabel(tr("\"%1\" wants to make changes that need the right \"%2\". Type your password to "
                                 "allow this.").arg(program, right));
    reason->setWordWrap(true);
    layout->addWidget(reason);
    if (attempt > 1)
        layout->addWidget(new QLabel(tr("The password was not accepted. Try again.")));

    auto* fields = new QFormLayout;
    auto* name = new QLineEdit(user);
    name->setReadOnly(true);
    // Read-only alone would still let Tab or a click land on the name.
    name->setFocusPolicy(Qt::NoFocus);
    fields->addRow(tr("Name:"), name);
    m_password->setEchoMode(QLineEdit::Password);
    fields->addRow(tr("Password:"), m_password);
    // Joining the window's layout gives the fields, m_password among them, the dialog as parent,
    // which then deletes them.
    layout->addLayout(fields);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel | QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    m_password->setFocus();
}

QString AuthorizationDialog::password() const
{
    return m_password->text();
}
