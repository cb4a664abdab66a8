// The window in which a person proves who they are before a program gets a right: which program asks and why, the
// user's name, a password field, Cancel and OK.
#pragma once

#include <QDialog>

class QLineEdit;

class AuthorizationDialog : public QDialog {
public:
    // `attempt` counts from 1; a later one says that the password before was not accepted.
    AuthorizationDialog(const QString& program, const QString& right, const QString& user, int attempt);

    QString password() const;

private:
    QLineEdit* m_password;
};
