#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace orvel::test {

// Drawing text needs a QGuiApplication, and gtest_main makes none. Including this header in
// a test executable creates one before its first test (listing the tests creates none), on
// the offscreen platform unless the caller chose another.
class GuiApplicationEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        if (QCoreApplication::instance() == nullptr) {
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
                qputenv("QT_QPA_PLATFORM", "offscreen");
            }
            static int argc = 1;
            static char name[] = "tavra-tests";
            static char* argv[] = {name, nullptr};
            new QGuiApplication(argc, argv); // lives for the whole process
        }
        ASSERT_NE(qobject_cast<QGuiApplication*>(QCoreApplication::instance()), nullptr)
            << "another test made a QCoreApplication first";
    }
};

inline ::testing::Environment* const guiApplicationEnvironment =
    ::testing::AddGlobalTestEnvironment(new GuiApplicationEnvironment);

} // namespace orvel::test
