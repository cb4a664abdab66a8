// The window in which a person proves who they are before a program gets a right: which application asks and why
// (polkit's message for the action), the user's name, a password field, Cancel and OK.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;

class AuthorizationDialog : public QDialog {
public:
    AuthorizationDialog(const QString& message, const QString& user);

    // Shows the dialog again after a password that was not accepted, saying so.
    void askAgain();
    QString password() const;
    void clearPassword();

private:
    QLabel* m_notAccepted;
    QLineEdit* m_password;
};
