#include <QApplication>
#include <QCoreApplication>
#include <QStyle>

#include "platform/platform.h"

namespace kelvaron {

TIconSize SystemIconSize() {
    // QApplication::style() needs a widget application; a plain
    // QCoreApplication or QGuiApplication (or none) gets the usual size.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return {};
    const int size = QApplication::style()->pixelMetric(QStyle::PM_LargeIconSize);
    if (size <= 0) return {};
    return {size, size};
}

}  // namespace kelvaron
