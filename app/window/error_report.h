// The report of unhandled errors: whatever a handler of the window lets
// through, and whatever else escapes an event, is shown here with the choice
// of going on or ending the program.
#pragma once

#include <QString>

class QWidget;

namespace kelvaron {

class TErrorReport {
public:
    virtual ~TErrorReport() = default;

    // Shows `message` in a modal box over `parent` with the choices "Continue"
    // and "End program". True when the user goes on; the caller ends the
    // program (exit code 0) otherwise.
    virtual bool Show(const QString& message, QWidget* parent = nullptr);

    // The box's title and its buttons' texts.
    static const QString Title;
    static const QString ContinueText;
    static const QString EndText;
};

}  // namespace kelvaron
