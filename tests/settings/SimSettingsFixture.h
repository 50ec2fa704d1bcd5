#pragma once
// A settings window on a real engine whose serial link is a pty of the
// printer simulator: the tests press buttons and read what reached the line.
#include "SettingsFixture.h"
#include "SimPrinter.h"

#include "AnsiCodec.h"
#include "OtherBlocks.h"

#include <QStringList>

// The main window's part for these tests. Once Form is set, the engine's
// download labels go to the settings window's panel 1, as the main window
// forwards them.
class TForwardingHost : public TParaTestHost {
public:
    TFrmPara* Form = nullptr;
    void SetPanel1Text(const QString& text) override
    {
        if (Form) Form->SetPanel1Text(text);
    }
};

class SimSettingsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        uDef::RestoreBuiltInTexts();
        uDef::LinkConnected = true;
        ASSERT_TRUE(Dir.isValid());
        Sim = std::make_unique<TPrinterSim>();
        Host.Folder = Dir.path() + QLatin1Char('/');
        Host.Snapshot = TLinkSnapshot{};
        Host.Snapshot.Kind = TLinkKind::Serial;
        Host.Snapshot.BaudText = QStringLiteral("115200");
        Host.Snapshot.PortName = Sim->SlavePath();
        TEngineOptions o;
        o.TimeScale = 0.1;       // 3000 ms acknowledgement wait -> 300 ms
        o.MinReplyWaitMs = 250;  // replies of a loaded machine still count
        Engine = std::make_unique<TCommThread>(&Host, &Main, o);
        Form = std::make_unique<TFrmPara>();
        Form->SetEngine(Engine.get());
        Form->SettingsFileName = Dir.filePath(QStringLiteral("sysconfig.ini"));
        Form->ShowErrorBox = [this](const QString& t) { Errors << t; };
        Form->ShowMessageBox = [this](const QString& t) { Errors << t; };
        Form->CaptureLinkSettings = [this] { ++Captures; };
        Form->show();
    }
    void TearDown() override
    {
        PumpUntil([this] { return !Engine->IsBusy(); });
        Engine->Destroy();
        Pump();
        Host.Form = nullptr;
        Form.reset();
        Engine.reset();
        Sim.reset();
        OtherBlocks::SetClockSource({});
        SetAnsiCodePage(QByteArray());
        uDef::WaitTimeMs = 5000;
        uDef::SetFirmwareModel(QString());
        uDef::SetDeviceModel(QString());
        uDef::LinkConnected = false;
        uDef::RestoreBuiltInTexts();
    }

    // Clicks a button and handles events until any task it started has
    // ended; the boxes it showed are in Errors.
    void Click(const char* name)
    {
        auto* button = Form->findChild<QAbstractButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        button->click();
        ASSERT_TRUE(PumpUntil([this] { return !Engine->IsBusy(); }, 20000));
        Pump();
    }
    // The same, where no message box may come up.
    void Press(const char* name)
    {
        Click(name);
        EXPECT_TRUE(Errors.isEmpty()) << Errors.join(QStringLiteral("; ")).toStdString();
    }

    QTemporaryDir Dir;
    TForwardingHost Host;
    TMainTarget Main;
    std::unique_ptr<TPrinterSim> Sim;
    std::unique_ptr<TCommThread> Engine;
    std::unique_ptr<TFrmPara> Form;
    QStringList Errors;
    int Captures = 0;
};
