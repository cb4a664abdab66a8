// The window in which a person proves who they are before a program gets a right: which application asks and why
// (polkit's message for the action), the user's name, a password field, Cancel and OK.
#pragma once

#include <QDialog>
#include <QLineEdit>

class QLabel;

class AuthorizationDialog : public QDialog {
public:
    AuthorizationDialog(const QString& message, const QString& user);

    // Shows the dialog again after a password that was not accepted, saying so.
    void askAgain();
    // Shows the dialog again with a later question of the check (its own text), the answer hidden unless `echo`.
    void ask(const QString& question, bool echo);
    QString password() const;
    void clearPassword();

private:
    void showWith(QLabel* shown, QLineEdit::EchoMode echo);

    QLabel* m_notAccepted;
    QLabel* m_question;
    QLineEdit* m_password;
};
