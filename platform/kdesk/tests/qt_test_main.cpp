// main() for GoogleTest programs that need a Qt application: widgets are
// drawn on Qt's offscreen platform unless the environment asks for another,
// so tests (and their discovery) never need a display.
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
