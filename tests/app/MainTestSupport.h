/*
 * Builds a real main window in a temporary folder and replaces its surroundings with ones a test
 * controls. A test adjusts Options and Engine, calls Create, drives the window through widgets
 * found by name, and handles events with WaitFor until the worker's messages have arrived. Boxes
 * that would open land in a list the test reads. The shared uDef values are reset for each test
 * because they outlive the window.
 */
#pragma once
// Shared pieces of the main-window tests: a temporary program folder, a
// main window built on it (no system spooler, no system serial ports, a
// private parallel device folder), and the recorded message boxes.
#include "MessageBoxes.h"
#include "CommThread.h"
#include "UntMain.h"
#include "uDef.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

struct TRecordedBox {
    TBoxKind Kind;
    QString Text;
};

// Records every message box instead of opening it.
class TBoxRecorder {
public:
    TBoxRecorder()
    {
        // The hook holds a pointer to this recorder, so the destructor has to take it out before
        // the list goes away.
        MessageBoxHook() = [this](TBoxKind kind, const QString& text) { Boxes.push_back({kind, text}); };
    }
    ~TBoxRecorder() { MessageBoxHook() = nullptr; }
    QStringList Texts() const
    {
        QStringList t;
        for (const auto& b : Boxes) t << b.Text;
        return t;
    }
    std::vector<TRecordedBox> Boxes;
};

inline bool WriteFileBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(bytes) == bytes.size();
}

inline QByteArray ReadFileBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// Processes events until done() holds or the time runs out.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 10000)
{
    QElapsedTimer t;
    t.start();
    // The condition is asked before any event is handled, so one that already holds returns at
    // once and leaves queued messages waiting.
    while (!done()) {
        if (t.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        Root = FDir.path() + QLatin1Char('/');
        QDir().mkpath(Root + QStringLiteral("dev"));
        uDef::RestoreBuiltInTexts();
        uDef::LinkConnected = false;
        uDef::LinkTestCounter = 0;
        uDef::LptInterval = 100;
        Options.SpoolerServer = Root + QStringLiteral("no-spooler.sock");
        Options.LptDevDir = Root + QStringLiteral("dev");
        Options.SerialPorts = [this] {
            ++SerialListings;
            return SerialPorts;
        };
        Engine.TimeScale = 0.05;
        Engine.MinReplyWaitMs = 250;  // replies of a loaded machine still count
    }

    void TearDown() override
    {
        // The window goes first, while the folder and the options it was given still exist.
        Window.reset();
        uDef::RestoreBuiltInTexts();
    }

    TProgramFolders Folders() const
    {
        TProgramFolders f;
        f.ConfigDir = Root;
        f.StateDir = Root;
        f.LanguageDirs << Root;
        return f;
    }

    TFrmMain& Create()
    {
        // The old window is gone before the new one is built, so two never exist together. Options
        // and Engine are handed over here: a test changes them before this call.
        Window.reset();
        Window = std::make_unique<TFrmMain>(Folders(), Engine, Options);
        return *Window;
    }

    template <class T>
    T* W(const char* name)
    {
        T* w = Window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    QString Path(const QString& name) const { return Root + name; }

    QTemporaryDir FDir;
    QString Root;
    TMainOptions Options;
    TEngineOptions Engine;
    QStringList SerialPorts;
    int SerialListings = 0;
    TBoxRecorder Boxes;
    std::unique_ptr<TFrmMain> Window;
};
