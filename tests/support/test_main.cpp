#include <QCoreApplication>
#include <gtest/gtest.h>

#include "TsanOptions.h"

// Non-GUI tests still get an application object: Qt's sockets, timers and processes expect one.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
