#pragma once
// The application's message boxes: the plain box (text, OK button) and the
// standard error box that shows whatever a handler lets escape. Both carry
// the application's title. A handler failure never ends the program: every
// event handler runs its body through RunGuarded.
//
// Header only, so that both windows' libraries can use it.
//
// Tests replace the boxes with MessageBoxHook(), which then receives every
// text instead of a modal box being opened.
#include "Exceptions.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>

enum class TBoxKind { Message, Error };

using TMessageBoxHook = std::function<void(TBoxKind kind, const QString& text)>;

// When set, boxes are not shown; the hook gets their texts.
inline TMessageBoxHook& MessageBoxHook()
{
    static TMessageBoxHook hook;
    return hook;
}

inline QString ApplicationTitle()
{
    return QStringLiteral("Lumetra Setting Tool V1.0");
}

namespace AppBoxDetail {
inline QWidget* BoxParent(QWidget* parent)
{
    if (parent && parent->window()->isVisible()) return parent->window();
    return QApplication::activeWindow();
}
}  // namespace AppBoxDetail

// The plain message box: the text and an OK button.
inline void ShowMessageBox(QWidget* parent, const QString& text)
{
    if (MessageBoxHook()) {
        MessageBoxHook()(TBoxKind::Message, text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, ApplicationTitle(), text, QMessageBox::Ok,
                    AppBoxDetail::BoxParent(parent));
    // Texts carry addresses, paths and printer replies: never markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// The standard error box.
inline void ShowErrorBox(QWidget* parent, const QString& text)
{
    if (MessageBoxHook()) {
        MessageBoxHook()(TBoxKind::Error, text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, ApplicationTitle(), text, QMessageBox::Ok,
                    AppBoxDetail::BoxParent(parent));
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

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
