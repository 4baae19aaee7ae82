/*
 * Runs the guarded tests inside a QCoreApplication that lasts for the whole run.
 */
#include <QCoreApplication>

#include "tests/platform/clock_guard.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return kelvaron::testsupport::RunGuardedTests(argc, argv);
}
