// The pieces every page of the settings window shares: the handler pattern
// of a button that starts a task, the key filters of the edits and the exit
// checks that run when an edit is left.
#include "UntPara.h"

#include "AddressText.h"
#include "CommThread.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

TFrmPara::TTaskInput TFrmPara::TTaskInput::WithStream(QByteArray bytes)
{
    TTaskInput in;
    in.Write = [bytes = std::move(bytes)](TCommThread& engine) { engine.FDataStream = bytes; };
    return in;
}

namespace {

// Calls a filter for the character of each key pressed in a widget and
// discards the keys the filter rejects.
class TKeyPressFilter : public QObject {
public:
    TKeyPressFilter(QObject* parent, std::function<void(QChar&)> filter)
        : QObject(parent), FFilter(std::move(filter))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress && FFilter) {
            const auto* k = static_cast<QKeyEvent*>(e);
            QChar key;
            if (k->key() == Qt::Key_Backspace) key = QChar(8);
            else if (!k->text().isEmpty() && !k->text().at(0).isNull() && k->text().at(0) >= u' ' &&
                     !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
                key = k->text().at(0);
            // Keys without a typed character pass: arrows, function keys,
            // Tab and Enter (which move on), and the editing shortcuts
            // (so pasting works).
            if (!key.isNull()) {
                FFilter(key);
                if (key.isNull()) return true;
            }
        }
        return QObject::eventFilter(watched, e);
    }

private:
    std::function<void(QChar&)> FFilter;
};

// Swallows the one mouse press that is on its way to a widget, then goes.
// A press that moved the focus out of an edit whose exit check failed must
// not go on to press the button under the mouse.
class TPressEater : public QObject {
public:
    explicit TPressEater(QWidget* target) : QObject(target), FTarget(target)
    {
        target->installEventFilter(this);
        // The press is delivered right after the focus change; should it
        // not come, the eater must not wait for a later one.
        QTimer::singleShot(0, this, &TPressEater::Done);
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (!FDone && (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick)) {
            Done();
            return true;
        }
        return false;
    }

private:
    void Done()
    {
        if (FDone) return;
        FDone = true;
        if (FTarget) FTarget->removeEventFilter(this);
        deleteLater();
    }

    QPointer<QWidget> FTarget;
    bool FDone = false;
};

// Runs an exit check when its edit loses the focus to another control of
// the same window.
class TExitCheckFilter : public QObject {
public:
    TExitCheckFilter(QLineEdit* edit, std::function<bool(QLineEdit*)> check)
        : QObject(edit), FEdit(edit), FCheck(std::move(check))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == FEdit && e->type() == QEvent::FocusOut && !FRunning) {
            const auto reason = static_cast<QFocusEvent*>(e)->reason();
            QWidget* next = QApplication::focusWidget();
            // Another window (the check's own message box included) or a
            // menu taking the focus is no leaving of the edit.
            const bool toOtherControl = reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason &&
                                        next && next != FEdit && next->window() == FEdit->window();
            if (toOtherControl) {
                FRunning = true;
                QPointer<QWidget> taker(next);
                const bool pressing = QApplication::mouseButtons() != Qt::NoButton;
                const bool ok = FCheck(FEdit);
                FRunning = false;
                if (!ok && pressing && taker && taker != FEdit) new TPressEater(taker);
            }
        }
        return QObject::eventFilter(watched, e);
    }

private:
    QLineEdit* FEdit;
    std::function<bool(QLineEdit*)> FCheck;
    bool FRunning = false;
};

}  // namespace

void NumberKeyFilter(QChar& key)
{
    if (!(key == QChar(8) || (key >= u'0' && key <= u'9'))) key = QChar(0);
}

void AddressKeyFilter(QChar& key)
{
    if (!(key == QChar(8) || key == u'.' || (key >= u'0' && key <= u'9'))) key = QChar(0);
}

QString FieldName(const QLabel* label)
{
    QString name = label ? label->text().trimmed() : QString();
    while (name.endsWith(u':') || name.endsWith(u'：')) name.chop(1);
    return name.trimmed();
}

void TFrmPara::InstallKeyFilter(QWidget* edit, std::function<void(QChar&)> filter)
{
    if (edit) edit->installEventFilter(new TKeyPressFilter(edit, std::move(filter)));
}

void TFrmPara::InstallExitCheck(QLineEdit* edit, std::function<bool(QLineEdit*)> check)
{
    if (edit) edit->installEventFilter(new TExitCheckFilter(edit, std::move(check)));
}

bool TFrmPara::CheckAddressOnExit(QLineEdit* edit, const QString& message)
{
    if (!edit || AddressText::ParseIpv4(edit->text())) return true;
    if (ShowMessageBox) ShowMessageBox(message);
    edit->setFocus(Qt::OtherFocusReason);
    return false;
}

void TFrmPara::RunPageTask(int task, TCapture capture, const TTaskBuilder& build)
{
    Guarded([&] {
        if (!EngineIdle()) return;
        std::optional<TTaskInput> input = build ? build() : TTaskInput{};
        if (!input) return;
        if (capture == TCapture::Capture) CaptureLink();
        if (input->Block) SetParamBlock(*input->Block);
        if (input->Lines) Engine()->FAddressList = *input->Lines;
        if (input->Write) input->Write(*Engine());
        StartTask(task, input->Param1, input->Param2);
    });
}

void TFrmPara::RunPageTask(int task, TCapture capture)
{
    RunPageTask(task, capture, [] { return std::optional<TTaskInput>(TTaskInput{}); });
}
