/*
 * Shows a modal critical message box with a Continue button and an End program button, and reports
 * whether the user chose to go on.
 */
#include "app/window/error_report.h"

#include <QMessageBox>
#include <QPushButton>

namespace kelvaron {

const QString TErrorReport::Title = QStringLiteral("Kelvaron");
const QString TErrorReport::ContinueText = QStringLiteral("&Continue");
const QString TErrorReport::EndText = QStringLiteral("&End program");

bool TErrorReport::Show(const QString& message, QWidget* parent) {
    QMessageBox box(QMessageBox::Critical, Title, message, QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("ErrorReport"));
    QPushButton* goOn = box.addButton(ContinueText, QMessageBox::AcceptRole);
    QPushButton* end = box.addButton(EndText, QMessageBox::DestructiveRole);
    box.setDefaultButton(goOn);
    // Escape presses Continue, so only a click on End program makes Show return false.
    box.setEscapeButton(goOn);
    box.exec();
    return box.clickedButton() != end;
}

}  // namespace kelvaron
