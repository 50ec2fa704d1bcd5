#pragma once
// The application's message boxes, shown by both windows: the plain box
// (text, OK button) and the standard error box that shows whatever a handler
// lets escape. Both carry the application's title. A handler failure never
// ends the program: every event handler runs its body through RunGuarded.
//
// Tests replace the boxes with MessageBoxHook(), which then receives every
// text instead of a modal box being opened.
#include "Exceptions.h"

#include <QString>

#include <exception>
#include <functional>

class QWidget;

enum class TBoxKind { Message, Error };

using TMessageBoxHook = std::function<void(TBoxKind kind, const QString& text)>;

// When set, boxes are not shown; the hook gets their texts.
TMessageBoxHook& MessageBoxHook();

QString ApplicationTitle();

// The plain message box: the text and an OK button. The box belongs to the
// parent's window while that is visible, else to the active window.
void ShowMessageBox(QWidget* parent, const QString& text);

// The standard error box.
void ShowErrorBox(QWidget* parent, const QString& text);

// Runs a handler body; a failure that escapes it is shown in the error box.
template <class F>
void RunGuarded(QWidget* parent, F&& body)
{
    try {
        body();
    } catch (const Exception& e) {
        ShowErrorBox(parent, e.Message());
    } catch (const std::exception& e) {
        ShowErrorBox(parent, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ShowErrorBox(parent, QStringLiteral("Undefined Error"));
    }
}
