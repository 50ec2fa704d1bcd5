#pragma once
// Test pieces for the settings window: a main-window stand-in for the
// engine (ILinkHost), a message target standing in for the main window, and
// a fixture with a real engine and a settings window whose task starts,
// link captures and message boxes are recorded.
#include "FakeLinkHost.h"
#include "CommThreadTestPeer.h"
#include "CommThread.h"
#include "QtPump.h"
#include "Exceptions.h"
#include "FileBytes.h"
#include "UntPara.h"
#include "uDef.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

// The main window as the engine sees it.
using TParaTestHost = TFakeLinkHost;

// Counts the engine messages that reach the main window.
class TMainTarget : public QObject {
public:
    std::vector<int> Messages;
    bool event(QEvent* e) override
    {
        if (e->type() == TMessageEvent::EventType()) {
            Messages.push_back(static_cast<TMessageEvent*>(e)->Msg);
            return true;
        }
        return QObject::event(e);
    }
};

struct TTaskStart {
    int Task;
    int32_t Param1;
    int32_t Param2;
    QByteArray Block;  // the parameter block at the moment of the start
    int Captures;      // link captures made before the start
    bool operator==(const TTaskStart&) const = default;
};


inline void Pump()
{
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

class SettingsWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        uDef::RestoreBuiltInTexts();
        uDef::LinkConnected = true;
        ASSERT_TRUE(Dir.isValid());
        Host.Folder = Dir.path() + QLatin1Char('/');
        Host.Snapshot.Kind = TLinkKind::LPT;
        Host.Snapshot.BaudText = QStringLiteral("9600");
        Engine = std::make_unique<TCommThread>(&Host, &Main);
        // The parallel port of the tests is a device that does not exist.
        TCommThreadTestPeer::Lpt(*Engine).SetDeviceResolver([this](int) { return Dir.filePath(QStringLiteral("no-lp")); });
        Form = std::make_unique<TFrmPara>();
        Form->SetEngine(Engine.get());
        Form->SettingsFileName = Dir.filePath(QStringLiteral("sysconfig.ini"));
        Form->ShowErrorBox = [this](const QString& t) { Errors << t; };
        Form->ShowMessageBox = [this](const QString& t) { Messages << t; };
        Form->CaptureLinkSettings = [this] {
            if (CaptureFailure) throw EConvertError(*CaptureFailure);
            ++Captures;
        };
        Form->OnClosed = [this] { ++Closed; };
    }

    void TearDown() override
    {
        Form->StartTaskHook = nullptr;
        // Let a task still running finish while its messages are delivered.
        PumpUntil([this] { return !Engine->IsBusy(); });
        Engine->Destroy();
        Form.reset();
        Engine.reset();
        uDef::RestoreBuiltInTexts();
        uDef::LinkConnected = false;
    }

    // Task starts go to the record instead of the engine.
    void RecordStarts()
    {
        Form->StartTaskHook = [this](int task, int32_t p1, int32_t p2) {
            Starts.push_back({task, p1, p2, Form->ParamBlock(), Captures});
            return true;
        };
    }

    template <class T = QWidget>
    T* Find(const char* name) const
    {
        return Form->findChild<T*>(QString::fromLatin1(name));
    }
    QComboBox* Combo(const char* name) const { return Find<QComboBox>(name); }

    // The window's settings file.
    QString File() const { return Form->SettingsFileName; }
    void WriteFile(const QByteArray& bytes) const
    {
        QFile f(File());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    QByteArray FileText() const { return ReadWholeFile(File()); }
    // One show and close: reads the file into the controls and writes them back.
    void ShowAndClose()
    {
        Form->show();
        Form->close();
    }
    void Click(const char* name) const
    {
        auto* b = Find<QAbstractButton>(name);
        ASSERT_NE(b, nullptr) << name;
        b->click();
    }

    QTemporaryDir Dir;
    TParaTestHost Host;
    TMainTarget Main;
    std::unique_ptr<TCommThread> Engine;
    std::unique_ptr<TFrmPara> Form;
    std::vector<TTaskStart> Starts;
    QStringList Errors, Messages;
    std::optional<QString> CaptureFailure;
    int Captures = 0;
    int Closed = 0;
};

// Controls of the settings window by name, for the set-up of table cases.
inline QLineEdit* EditOf(TFrmPara& f, const char* name)
{
    return f.findChild<QLineEdit*>(QString::fromLatin1(name));
}

inline void SetText(TFrmPara& f, const char* name, const QString& text)
{
    EditOf(f, name)->setText(text);
}

// Chooses a list entry as the user does (-1: none).
inline void Choose(TFrmPara& f, const char* box, int index)
{
    SetItemIndex(f.findChild<QComboBox*>(QString::fromLatin1(box)), index);
}

inline QByteArray Hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text));
}
