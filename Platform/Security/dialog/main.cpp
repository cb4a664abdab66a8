// hl40-authorization-dialog: asks the person for their password, on behalf of a program that asks for a right.
// Run as the user, never with privileges: "<dialog> <program> <right> <attempt>". It writes the password and a
// newline on standard output and exits with 0, or exits with 1 when the person cancels; 2 for a wrong call.
#include "AuthorizationDialog.h"

#include <QApplication>

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

QString userName()
{
    struct passwd* entry = getpwuid(getuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(getuid());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <program> <right> <attempt>\n", argv[0]);
        return 2;
    }
    QApplication application(argc, argv);
    AuthorizationDialog dialog(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]), userName(),
                               std::atoi(argv[3]));
    if (dialog.exec() != QDialog::Accepted)
        return 1;
    QByteArray password = dialog.password().toUtf8() + '\n';
    bool written = std::fwrite(password.constData(), 1, size_t(password.size()), stdout) == size_t(password.size());
    password.fill('\0');
    return written && std::fflush(stdout) == 0 ? 0 : 1;
}
