// The desktop's file dialog as a user meets it: it lists the directory it is
// opened on, fits a 1024x768 screen with OK and Cancel on it, and a
// directory's name typed and confirmed opens that directory. Run on Qt's
// offscreen platform and, through on-display.sh, under a 1024x768 Xvfb,
// where it also leaves a screenshot in the build tree's artefacts.
#include <gtest/gtest.h>

#include <KDirLister>
#include <KDirOperator>
#include <KFileWidget>
#include <KUrlComboBox>
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <memory>

#include "kfiledialog.h"
#include "privatehome.h"

namespace {

const QRect smallScreen(0, 0, 1024, 768);
const int listingMs = 30000;

// What the dialog's view shows, in its order.
QStringList shownNames(KFileBaseDialog &dialog) {
    QStringList names;
    QAbstractItemView *view = dialog.fileWidget()->dirOperator()->view();
    if (!view || !view->model())
        return names;
    QAbstractItemModel *model = view->model();
    for (int row = 0; row < model->rowCount(view->rootIndex()); row++)
        names << model->index(row, 0, view->rootIndex()).data().toString();
    return names;
}

bool showsNames(KFileBaseDialog &dialog, QStringList wanted) {
    return QTest::qWaitFor(
        [&] {
            QStringList shown = shownNames(dialog);
            shown.sort();
            return shown == wanted;
        },
        listingMs);
}

QRect globalRect(const QWidget *w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

class FileDialog : public ::testing::Test {
protected:
    KFileDialog &openOnTree() {
        dialog = std::make_unique<KFileDialog>(tree.path(), QString(), nullptr, "TevoKFileDialog", true, true);
        dialog->show();
        return *dialog;
    }
    // KIO ends its jobs with deferred deletions, which only an event loop
    // carries out: one short loop once the dialog is gone.
    void TearDown() override {
        dialog.reset();
        QTest::qWait(100);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void SetUp() override {
        ASSERT_TRUE(tree.isValid());
        QDir top(tree.path());
        ASSERT_TRUE(top.mkpath("docs"));
        for (const char *name : {"alpha.txt", "beta.cpp", "gamma.h", "docs/inner.txt"}) {
            QFile file(top.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(name);
        }
    }
    QTemporaryDir tree;
    std::unique_ptr<KFileDialog> dialog;
};

TEST_F(FileDialog, ListsTheDirectoryItIsOpenedOn) {
    KFileDialog &dialog = openOnTree();
    EXPECT_TRUE(showsNames(dialog, {"alpha.txt", "beta.cpp", "docs", "gamma.h"}))
        << "shown: " << shownNames(dialog).join(", ").toStdString();
}

// The whole dialog, with OK and Cancel, on a 1024x768 screen: its smallest
// size too, so no layout pushes the buttons off it.
TEST_F(FileDialog, FitsA1024x768ScreenWithItsButtons) {
    // The offscreen platform gives Qt no icon directories, so the toolbar
    // shows words there whatever themes are installed.
    if (QGuiApplication::platformName() == "offscreen")
        GTEST_SKIP() << "no icon theme on the offscreen platform; run under a display (on-display.sh)";
    KFileDialog &dialog = openOnTree();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Listed and drawn first, so that the screenshot shows the files.
    EXPECT_TRUE(showsNames(dialog, {"alpha.txt", "beta.cpp", "docs", "gamma.h"}));
    KDirLister *lister = dialog.fileWidget()->dirOperator()->dirLister();
    EXPECT_TRUE(QTest::qWaitFor([&] { return lister->isFinished(); }, listingMs));
    QTest::qWait(500);
    QSize least = dialog.minimumSizeHint().expandedTo(dialog.minimumSize());
    EXPECT_LE(least.width(), smallScreen.width());
    EXPECT_LE(least.height(), smallScreen.height());
    EXPECT_LE(dialog.frameGeometry().width(), smallScreen.width());
    EXPECT_LE(dialog.frameGeometry().height(), smallScreen.height());

    QScreen *screen = dialog.windowHandle()->screen();
    const bool onSmallScreen = screen->geometry() == smallScreen;
    for (QPushButton *button : {dialog.fileWidget()->okButton(), dialog.fileWidget()->cancelButton()}) {
        SCOPED_TRACE(button->text().toStdString());
        EXPECT_TRUE(button->isVisible());
        if (onSmallScreen)
            EXPECT_TRUE(smallScreen.contains(globalRect(button)))
                << "at " << globalRect(button).x() << "," << globalRect(button).y();
    }

    // What a user sees: the whole screen, or the dialog on a larger one.
    QByteArray shots = qgetenv("WSX_SCREENSHOTS");
    if (!shots.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(shots));
        QPixmap shot = onSmallScreen ? screen->grabWindow(0) : dialog.grab();
        QString name = "filedialog-" + QGuiApplication::platformName() + ".png";
        EXPECT_TRUE(shot.save(QDir(QString::fromLocal8Bit(shots)).filePath(name)));
    }
}

// OK on a directory's name goes into the directory, as a user expects of a
// file dialog; the dialog stays open and has chosen no file.
TEST_F(FileDialog, OkOnADirectoryNameOpensIt) {
    KFileDialog &dialog = openOnTree();
    ASSERT_TRUE(showsNames(dialog, {"alpha.txt", "beta.cpp", "docs", "gamma.h"}));
    dialog.fileWidget()->locationEdit()->setEditText("docs");
    dialog.fileWidget()->okButton()->click();
    EXPECT_TRUE(showsNames(dialog, {"inner.txt"})) << "shown: " << shownNames(dialog).join(", ").toStdString();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_EQ(dialog.dirPath(), QDir(tree.path()).filePath("docs") + "/");
    EXPECT_EQ(dialog.selectedFile(), QString());
}

}  // namespace

int main(int argc, char **argv) {
    QTemporaryDir home;
    if (!usePrivateHome(home))
        return 2;
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
