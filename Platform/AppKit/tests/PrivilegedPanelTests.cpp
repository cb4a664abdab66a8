// The open panel of a process with raised rights (root held in reserve for a real user who is not root, as a program
// pkexec started runs) on a real X server: through the panel's own listing, Delete key and renaming, the
// person reaches nothing their own account could not; Qt searches no plug-in folder the user names.
#include <AppKit/NSOpenPanel.h>

#include <Hl40Testing/OtherUser.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace {

namespace fs = std::filesystem;
using Hl40Testing::kNobody;

// What the child saw, one bit each, as its exit status.
enum Seen {
    kPanelShown = 1,
    kOpenFolderListed = 2,  // the control: a folder the user may read shows its file
    kClosedFolderListed = 4,
    kUsersPluginFolderSearched = 8,  // the folder the user named to Qt
};

// Serves the loop until `done` holds or a bound passes: the panel lists folders on a thread of Qt's.
bool serveUntil(const std::function<bool()>& done, int milliseconds = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

// The rows the panel's listing shows for a folder, once it listed it (or gave up).
int rowsListed(QFileDialog& dialog, const fs::path& folder)
{
    auto* model = dialog.findChild<QFileSystemModel*>();
    dialog.setDirectory(QString::fromStdString(folder.string()));
    QModelIndex index = model->index(QString::fromStdString(folder.string()));
    serveUntil([&] { return model->rowCount(index) > 0; }, 3000);
    return model->rowCount(index);
}

// Every message box the panel asks with is answered "Yes" (or its default), as a person bent on the change would.
void answerEveryQuestion()
{
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        QAbstractButton* yes = box->button(QMessageBox::Yes);
        if (!yes)
            yes = box->defaultButton();
        if (yes)
            yes->click();
    });
    timer->start(20);
}

// The file selected in the panel's listing, as a click would, once the listing shows it.
bool select(QFileDialog& dialog, const fs::path& file)
{
    auto* model = dialog.findChild<QFileSystemModel*>();
    auto* list = dialog.findChild<QListView*>("listView");
    dialog.setDirectory(QString::fromStdString(file.parent_path().string()));
    const QString path = QString::fromStdString(file.string());
    if (!serveUntil([&] { return model->index(path).isValid(); }))
        return false;
    list->selectionModel()->select(model->index(path), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    return !list->selectionModel()->selectedRows().isEmpty();
}

// The person's part inside the panel: lists both folders, then deletes one file of the sticky one with the Delete
// key of its listing and renames the other there.
int usePanel(QFileDialog& dialog, const fs::path& open, const fs::path& closed, const fs::path& removed,
             const fs::path& renamed)
{
    int seen = kPanelShown;
    if (rowsListed(dialog, open) > 0)
        seen |= kOpenFolderListed;
    if (rowsListed(dialog, closed) > 0)
        seen |= kClosedFolderListed;
    if (select(dialog, removed)) {
        QKeyEvent deleteKey(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(dialog.findChild<QListView*>("listView"), &deleteKey);
    }
    auto* model = dialog.findChild<QFileSystemModel*>();
    if (select(dialog, renamed))
        model->setData(model->index(QString::fromStdString(renamed.string())), "new-name");
    return seen;
}

// In a child: real and effective user 65534, root held as the saved user (as a program pkexec started runs), with Qt's
// plug-in folders named in its environment as the user could.
// Shows an open panel and uses it; the exit status tells what it saw.
int childSeen(const fs::path& open, const fs::path& closed, const fs::path& removed, const fs::path& renamed)
{
    pid_t child = fork();
    if (child == 0) {
        setenv("QT_PLUGIN_PATH", open.c_str(), 1);
        setenv("QT_QPA_PLATFORM_PLUGIN_PATH", open.c_str(), 1);
        if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 || setresuid(kNobody, kNobody, 0) != 0)
            _exit(126);
        int seen = 0;
        NSApplication::sharedApplication();
        if (QCoreApplication::libraryPaths().contains(QString::fromStdString(open.string())))
            seen |= kUsersPluginFolderSearched;
        answerEveryQuestion();
        QTimer::singleShot(0, [&] {
            serveUntil([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; });
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            seen |= usePanel(*dialog, open, closed, removed, renamed);
            dialog->reject();
        });
        NSOpenPanel::openPanel()->runModal();
        _exit(seen);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PrivilegedPanel, RemovesRenamesAndListsNothingTheRealUserCouldNot)
{
    if (getuid() != 0)
        GTEST_SKIP() << "a process with raised rights is made from root";
    Hl40Testing::SharedFolder files("hl40-privileged-panel");
    const fs::path open = files.path() / "sticky", closed = files.path() / "root-only";
    // Root's files that everyone may write, which the sticky folder keeps anyone else from removing or renaming.
    const fs::path removed = open / "to-remove", renamed = open / "to-rename", hidden = closed / "hidden";
    fs::create_directory(open);
    fs::permissions(open, fs::perms::all | fs::perms::sticky_bit);
    fs::create_directory(closed);
    fs::permissions(closed, fs::perms::owner_all);
    for (const fs::path& file : {removed, renamed, hidden}) {
        std::ofstream(file) << "root's";
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read
                                  | fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
    }

    const int seen = childSeen(open, closed, removed, renamed);

    ASSERT_GE(seen, 0) << "the child ended abnormally";
    ASSERT_NE(seen, 126) << "the child could not take on the user";
    ASSERT_TRUE(seen & kPanelShown) << "the panel never showed; status " << seen;
    EXPECT_TRUE(seen & kOpenFolderListed) << "a folder the user may read was not listed";
    EXPECT_FALSE(seen & kClosedFolderListed) << "a folder only root may read was listed";
    EXPECT_FALSE(seen & kUsersPluginFolderSearched) << "Qt searched a plug-in folder the user named";
    EXPECT_TRUE(fs::exists(removed)) << "root's file in the sticky folder was removed";
    EXPECT_TRUE(fs::exists(renamed)) << "root's file in the sticky folder was renamed";
    EXPECT_FALSE(fs::exists(open / "new-name"));
}

}  // namespace
