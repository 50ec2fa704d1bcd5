/*
 * Every box goes through ShowBox, which hands the text to the hook if one is set and otherwise
 * blocks in a modal box until it is closed.
 */
#include "MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

namespace {

QWidget* BoxParent(QWidget* parent)
{
    if (parent && parent->window()->isVisible()) return parent->window();
    // Null when no window of the program is active; the box then opens without a parent.
    return QApplication::activeWindow();
}

void ShowBox(QMessageBox::Icon icon, TBoxKind kind, QWidget* parent, const QString& text)
{
    if (MessageBoxHook()) {
        MessageBoxHook()(kind, text);
        return;
    }
    QMessageBox box(icon, ApplicationTitle(), text, QMessageBox::Ok, BoxParent(parent));
    // Texts carry addresses, paths and printer replies: never markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace

TMessageBoxHook& MessageBoxHook()
{
    // Starts empty, which tests false in ShowBox, so real boxes are the default.
    static TMessageBoxHook hook;
    return hook;
}

QString ApplicationTitle()
{
    return QStringLiteral("Lumetra Setting Tool V1.0");
}

void ShowMessageBox(QWidget* parent, const QString& text)
{
    ShowBox(QMessageBox::NoIcon, TBoxKind::Message, parent, text);
}

void ShowErrorBox(QWidget* parent, const QString& text)
{
    ShowBox(QMessageBox::Critical, TBoxKind::Error, parent, text);
}
