// The toolkit's window tests run on Qt's offscreen platform unless a display
// is chosen, with the scene's test reader plug-in at hand where it is built.
#include <QApplication>
#include <clocale>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef QX_TEST_QDB_DIR
    // The reader plug-in the scene's tests build, for the dialogs' types.
    setenv("QX_QDB_DIR", QX_TEST_QDB_DIR, 1);
#endif
    QApplication app(argc, argv);
    // Qt took the user's locale: numbers keep their point in every text.
    std::setlocale(LC_NUMERIC, "C");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
