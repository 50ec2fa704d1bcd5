// The settings window's remembered values over any sysconfig.ini: reading
// the section into the controls and writing them back never crashes and
// ends in bounded time (the run's -timeout), a value typed into a text or
// password edit reads back as typed (line breaks of a text as blanks), and a second show and close changes nothing: the
// controls show the same and the file keeps its bytes (the protected
// passwords aside, which get a fresh nonce at every save). Where the file
// is UTF-8 already the first close is that fixed point.
#include "FuzzInput.h"
#include "FuzzText.h"
#include "AnsiCodec.h"
#include "Exceptions.h"
#include "IniFile.h"
#include "ParaSettings.h"
#include "SecretStore.h"
#include "UntPara.h"
#include "uDef.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

const QByteArray kCodePages[] = {"CP1252", "GBK", "CP950", "CP932"};
const char* const kPasswordKeys[] = {"BlueToolthPsw", "NetworkPsw", "StaModePsw"};

struct TState {
    std::unique_ptr<QApplication> App;
    std::unique_ptr<TFrmPara> Form;
    std::unique_ptr<TSecretStore> Secrets;
    QString Dir, File;
    std::vector<QLineEdit*> TextEdits;  // edits of text and password keys
    std::vector<QLineEdit*> Passwords;  // stored protected, line breaks and all
};

// Never destroyed: the window and the application outlive the run, and the
// process ends without tearing Qt down.
TState& State()
{
    static TState* s = new TState;
    return *s;
}

// Everything the controls of the section show.
QString Snapshot(QWidget* window)
{
    QString out;
    for (const ParaSettings::TKey& k : ParaSettings::Keys()) {
        for (const char* name : k.Controls) {
            if (!name) continue;
            QWidget* w = window->findChild<QWidget*>(QString::fromLatin1(name));
            out += QString::fromLatin1(name) + u'=';
            if (auto* box = qobject_cast<QComboBox*>(w)) out += QString::number(box->currentIndex()) + u'/' + box->currentText();
            else if (auto* spin = qobject_cast<QSpinBox*>(w)) out += spin->cleanText();
            else if (auto* edit = qobject_cast<QLineEdit*>(w)) out += edit->text();
            else if (auto* check = qobject_cast<QAbstractButton*>(w)) out += check->isChecked() ? u'1' : u'0';
            else if (auto* group = qobject_cast<TRadioGroup*>(w)) out += QString::number(group->itemIndex());
            else if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) out += memo->toPlainText();
            out += u'\n';
        }
    }
    return out;
}

// The file's bytes with the protected passwords left out.
QByteArray WithoutPasswords(const QByteArray& file)
{
    IniText::TDocument doc(file);
    for (const char* key : kPasswordKeys) {
        QString value;
        if (doc.Read(QString::fromLatin1(ParaSettings::Section), QString::fromLatin1(key), value))
            doc.Write(QString::fromLatin1(ParaSettings::Section), QString::fromLatin1(key), QString());
    }
    return doc.Bytes();
}

void Load(TState& s)
{
    ParaSettings::Load(s.Form.get(), s.File, *s.Secrets);
}

void Save(TState& s)
{
    try {
        ParaSettings::Save(s.Form.get(), s.File, *s.Secrets);
    } catch (const Exception& e) {
        FuzzFail("the close failed:", e.Message());
    }
}

}  // namespace

// Fontconfig keeps its font cache to the end of the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    TState& s = State();
    s.App = std::make_unique<QApplication>(*argc, *argv);
    QByteArray pattern = QDir("/dev/shm").exists() ? "/dev/shm/fuzz_para_XXXXXX" : QFile::encodeName(QDir::tempPath()) + "/fuzz_para_XXXXXX";
    if (!::mkdtemp(pattern.data())) FuzzFail("no folder");
    s.Dir = QFile::decodeName(pattern);
    s.File = s.Dir + QStringLiteral("/sysconfig.ini");
    std::atexit([] { QDir(State().Dir).removeRecursively(); });
    TIniFile::SetProblemHandler([](const QString&) {});
    uDef::RestoreBuiltInTexts();
    s.Form = std::make_unique<TFrmPara>();
    s.Secrets = std::make_unique<TSecretStore>(s.Dir + QStringLiteral("/key"));
    for (const ParaSettings::TKey& k : ParaSettings::Keys()) {
        if (k.Form != ParaSettings::TForm::Text && k.Form != ParaSettings::TForm::Password) continue;
        if (auto* edit = s.Form->findChild<QLineEdit*>(QString::fromLatin1(k.Controls[0]))) {
            if (!edit->parent() || qobject_cast<QComboBox*>(edit->parent()) || qobject_cast<QSpinBox*>(edit->parent())) continue;
            s.TextEdits.push_back(edit);
            if (k.Form == ParaSettings::TForm::Password) s.Passwords.push_back(edit);
        }
    }
    if (s.TextEdits.empty()) FuzzFail("no text edits found");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TState& s = State();
    TFuzzInput in(data, size);
    SetAnsiCodePage(kCodePages[in.Byte() % 4]);
    struct TTyped {
        QLineEdit* Edit;
        QString Text;
    };
    std::vector<TTyped> typed;
    const int count = in.Byte() % 4;
    for (int i = 0; i < count; ++i) {
        QLineEdit* edit = s.TextEdits[in.Byte() % s.TextEdits.size()];
        typed.push_back({edit, QString::fromUtf8(in.Piece())});
    }
    const QByteArray file = in.Rest();
    {
        QFile f(s.File);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(file) != file.size()) FuzzFail("cannot prepare the file");
    }

    // Show, type, close.
    Load(s);
    for (TTyped& t : typed) {
        t.Edit->setText(t.Text);
        t.Text = t.Edit->text();  // as the edit holds it (its length limit)
    }
    Save(s);
    const QByteArray first = FileBytesOrMark(s.File);
    const bool utf8 = IniText::TDocument(first).IsUtf8();

    // Show again: what was typed is back.
    Load(s);
    for (const TTyped& t : typed) {
        QString expected = t.Text;
        const bool password = std::find(s.Passwords.begin(), s.Passwords.end(), t.Edit) != s.Passwords.end();
        if (!password) expected.replace(u'\r', u' ').replace(u'\n', u' ');
        bool last = true;
        for (const TTyped& later : typed)
            if (&later > &t && later.Edit == t.Edit) last = false;
        if (last && (utf8 || FitsCodePage(expected)) && t.Edit->text() != expected)
            FuzzFail("a typed value reads back otherwise:", t.Edit->objectName() + QStringLiteral(": ") + expected + QStringLiteral(" -> ") + t.Edit->text());
    }
    const QString shown = Snapshot(s.Form.get());
    Save(s);
    const QByteArray second = FileBytesOrMark(s.File);
    if (utf8 && WithoutPasswords(second) != WithoutPasswords(first)) FuzzFail("the second close of a UTF-8 file changed it");

    // A third show and close: nothing changes any more.
    Load(s);
    if (Snapshot(s.Form.get()) != shown) FuzzFail("the controls show otherwise after a second close");
    Save(s);
    if (WithoutPasswords(FileBytesOrMark(s.File)) != WithoutPasswords(second)) FuzzFail("a third close changed the file");
    return 0;
}
