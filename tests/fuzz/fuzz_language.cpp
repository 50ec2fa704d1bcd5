// Language files: the language loader of the main window runs on any file,
// with the settings window attached, and everything it sets is compared
// with a reading of the same bytes that shares no code with the settings
// file reader: every text list item and keyed message of the text table,
// both windows' captions, and the caption and hint of every named control.
// A key the file does not hold leaves its text as it was; a control or
// caption that was empty gets nothing from the file.
//
// The file's own rules, as this reading has them: a BOM or valid UTF-8 makes
// the file UTF-8, else it is in the ANSI code page (chosen here by the
// input's last byte); CR LF, LF and a lone CR end a line; a line is trimmed;
// ';' and '#' begin comments; "[name]" begins a section (up to the first
// ']'); "key=value" with a non-empty key is an entry, its value trimmed and
// taken out of matching quotes; names compare without case for ASCII
// letters only; of several entries of one name in any copies of a section,
// the first counts.
#include "AnsiCodec.h"
#include "FuzzInput.h"
#include "ProgramFolder.h"
#include "UntMain.h"
#include "UntPara.h"
#include "uDef.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStringDecoder>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextEdit>

#include <cstdlib>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace {

// ---- the independent reading ------------------------------------------------

QString AsciiLower(const QString& name)
{
    QString out = name;
    for (QChar& c : out)
        if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + 32);
    return out;
}

class TLanguageReading {
public:
    explicit TLanguageReading(const QByteArray& bytes)
    {
        QByteArrayView body(bytes);
        const bool bom = body.startsWith("\xEF\xBB\xBF");
        if (bom) body = body.sliced(3);
        bool utf8 = bom;
        if (!utf8) {
            QStringDecoder check(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
            (void)check.decode(body).operator QString();
            utf8 = !check.hasError();
        }
        QString section;
        bool haveSection = false;
        qsizetype pos = 0;
        while (pos < body.size()) {
            const qsizetype cr = body.indexOf('\r', pos), lf = body.indexOf('\n', pos);
            qsizetype end = body.size();
            if (cr >= 0) end = cr;
            if (lf >= 0 && lf < end) end = lf;
            const QByteArrayView raw = body.sliced(pos, end - pos);
            pos = end;
            if (pos < body.size()) pos += (body[pos] == '\r' && pos + 1 < body.size() && body[pos + 1] == '\n') ? 2 : 1;

            QString text;
            if (utf8) {
                // Byte order marks inside the file are characters of their line.
                // Stateless: a sequence cut by the line's end is a bad character.
                QStringDecoder line(QStringConverter::Utf8,
                                    QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
                text = line.decode(raw);
            } else {
                text = AnsiToString(raw.toByteArray());
            }
            text = text.trimmed();
            if (text.isEmpty() || text[0] == u';' || text[0] == u'#') continue;
            if (text[0] == u'[') {
                const qsizetype close = text.indexOf(u']');
                if (close >= 0) {
                    section = AsciiLower(text.mid(1, close - 1).trimmed());
                    haveSection = true;
                }
                continue;
            }
            const qsizetype eq = text.indexOf(u'=');
            if (eq <= 0 || !haveSection) continue;
            QString value = text.mid(eq + 1).trimmed();
            if (value.size() >= 2 && (value[0] == u'"' || value[0] == u'\'') && value.back() == value[0])
                value = value.mid(1, value.size() - 2);
            FValues.emplace(std::make_pair(section, AsciiLower(text.left(eq).trimmed())), value);  // the first stays
        }
    }

    // The file's value, or the text as it was when the file has none.
    QString Value(const QString& section, const QString& key, const QString& before) const
    {
        const auto it = FValues.find(std::make_pair(AsciiLower(section), AsciiLower(key)));
        return it == FValues.end() ? before : it->second;
    }

private:
    std::map<std::pair<QString, QString>, QString> FValues;
};

// ---- the windows -------------------------------------------------------------

enum class TKind { None, Tab, Label, Button, Group, Edit, EditableCombo, PickCombo, PlainText, RichText };

struct TControl {
    QPointer<QWidget> Widget;
    QString Name;
    TKind Kind = TKind::None;
    QString Text, Hint;  // as the window was made
};

struct TWindow {
    QWidget* Widget;
    QString Section;
    QString Title;
    std::vector<TControl> Controls;
};

QTabWidget* TabsOf(QWidget* page, int& index)
{
    QWidget* stack = page->parentWidget();
    auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
    index = tabs ? tabs->indexOf(page) : -1;
    return index >= 0 ? tabs : nullptr;
}

TKind KindOf(QWidget* w)
{
    int tab = -1;
    if (TabsOf(w, tab)) return TKind::Tab;
    if (qobject_cast<QLabel*>(w)) return TKind::Label;
    if (qobject_cast<QAbstractButton*>(w)) return TKind::Button;
    if (qobject_cast<QGroupBox*>(w)) return TKind::Group;
    if (qobject_cast<QLineEdit*>(w)) return TKind::Edit;
    if (auto* combo = qobject_cast<QComboBox*>(w)) return combo->isEditable() ? TKind::EditableCombo : TKind::PickCombo;
    if (qobject_cast<QPlainTextEdit*>(w)) return TKind::PlainText;
    if (qobject_cast<QTextEdit*>(w)) return TKind::RichText;
    return TKind::None;
}

QString TextOf(const TControl& c)
{
    QWidget* w = c.Widget;
    int tab = -1;
    switch (c.Kind) {
    case TKind::Tab: {
        QTabWidget* tabs = TabsOf(w, tab);
        return tabs ? tabs->tabText(tab) : QString();
    }
    case TKind::Label: return static_cast<QLabel*>(w)->text();
    case TKind::Button: return static_cast<QAbstractButton*>(w)->text();
    case TKind::Group: return static_cast<QGroupBox*>(w)->title();
    case TKind::Edit: return static_cast<QLineEdit*>(w)->text();
    case TKind::EditableCombo:
    case TKind::PickCombo: return static_cast<QComboBox*>(w)->currentText();
    case TKind::PlainText: return static_cast<QPlainTextEdit*>(w)->toPlainText();
    case TKind::RichText: return static_cast<QTextEdit*>(w)->toPlainText();
    case TKind::None: break;
    }
    return QString();
}

// Puts the window's own text back before the next input.
void RestoreText(const TControl& c)
{
    QWidget* w = c.Widget;
    int tab = -1;
    switch (c.Kind) {
    case TKind::Tab:
        if (QTabWidget* tabs = TabsOf(w, tab)) tabs->setTabText(tab, c.Text);
        break;
    case TKind::Label: static_cast<QLabel*>(w)->setText(c.Text); break;
    case TKind::Button: static_cast<QAbstractButton*>(w)->setText(c.Text); break;
    case TKind::Group: static_cast<QGroupBox*>(w)->setTitle(c.Text); break;
    case TKind::Edit: static_cast<QLineEdit*>(w)->setText(c.Text); break;
    case TKind::EditableCombo: static_cast<QComboBox*>(w)->setEditText(c.Text); break;
    case TKind::PickCombo: {
        auto* combo = static_cast<QComboBox*>(w);
        combo->setCurrentIndex(combo->findText(c.Text, Qt::MatchExactly));
        break;
    }
    case TKind::PlainText: static_cast<QPlainTextEdit*>(w)->setPlainText(c.Text); break;
    case TKind::RichText: static_cast<QTextEdit*>(w)->setPlainText(c.Text); break;
    case TKind::None: break;
    }
}

// What the control shows once the loader has given it the file's text:
// edits keep at most their maximum length, a pick list shows only an
// entry it holds, and a text document shows its own plain text.
QString Shown(const TControl& c, const QString& given, const QString& before)
{
    static QPlainTextEdit plainScratch;
    static QTextEdit richScratch;
    switch (c.Kind) {
    case TKind::Edit: return given.left(static_cast<QLineEdit*>(c.Widget.data())->maxLength());
    case TKind::EditableCombo: {
        const QLineEdit* edit = static_cast<QComboBox*>(c.Widget.data())->lineEdit();
        return edit ? given.left(edit->maxLength()) : given;
    }
    case TKind::PickCombo:
        return static_cast<QComboBox*>(c.Widget.data())->findText(given, Qt::MatchExactly) >= 0 ? given : before;
    case TKind::PlainText:
        plainScratch.setPlainText(given);
        return plainScratch.toPlainText();
    case TKind::RichText:
        richScratch.setPlainText(given);
        return richScratch.toPlainText();
    default: return given;
    }
}

TWindow Record(QWidget* window)
{
    TWindow rec{window, window->objectName(), window->windowTitle(), {}};
    for (QWidget* w : window->findChildren<QWidget*>()) {
        const QString name = w->objectName();
        // Qt's own inner parts carry no keys.
        if (name.isEmpty() || name.startsWith(QStringLiteral("qt_"))) continue;
        TControl c{w, name, KindOf(w), QString(), w->toolTip()};
        if (c.Kind != TKind::None) c.Text = TextOf(c);
        if (c.Kind != TKind::None || !c.Hint.isEmpty()) rec.Controls.push_back(c);
    }
    return rec;
}

struct TWorld {
    std::unique_ptr<QApplication> App;
    QTemporaryDir Dir;
    std::unique_ptr<TFrmMain> Main;
    std::unique_ptr<TFrmPara> Para;
    std::vector<TWindow> Windows;
    QString FilePath;
    std::vector<QStringList> BuiltInLists;
    std::vector<QString> BuiltInMessages;
    QString UpdatingPrg;
};

TWorld& World()
{
    static TWorld* world = [] {
        static int argc = 1;
        static char name[] = "fuzz_language";
        static char* argv[] = {name, nullptr};
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        auto* w = new TWorld;
        w->App = std::make_unique<QApplication>(argc, argv);
        if (!w->Dir.isValid()) FuzzFail("no temporary folder");
        const QString root = w->Dir.path() + u'/';
        QDir().mkpath(root + QStringLiteral("dev"));
        TProgramFolders folders;
        folders.ConfigDir = root;
        folders.StateDir = root;
        folders.LanguageDirs << root;
        TMainOptions options;
        options.SpoolerServer = root + QStringLiteral("no-spooler.sock");
        options.LptDevDir = root + QStringLiteral("dev");
        options.SerialPorts = [] { return QStringList(); };
        w->Main = std::make_unique<TFrmMain>(folders, TEngineOptions{}, options);
        w->Para = std::make_unique<TFrmPara>();
        FrmPara = w->Para.get();
        w->Main->AttachSettingsWindow(FrmPara);
        w->Windows.push_back(Record(w->Main.get()));
        w->Windows.push_back(Record(w->Para.get()));
        w->FilePath = root + QStringLiteral("English.lng");
        uDef::RestoreBuiltInTexts();
        for (const uDef::TListEntry& entry : uDef::TextLists()) w->BuiltInLists.push_back(*entry.List);
        for (const uDef::TMessageText& m : uDef::MessageTexts()) w->BuiltInMessages.push_back(*m.Text);
        w->UpdatingPrg = uDef::sUpdatingPrg;
        return w;
    }();
    return *world;
}

const QByteArray kCodePages[] = {"GBK", "CP1252", "CP950", "CP932", "CP949"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TWorld& world = World();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    SetAnsiCodePage(kCodePages[size > 0 ? data[size - 1] % 5 : 0]);

    // Every text as it was made; what the loader starts from.
    uDef::RestoreBuiltInTexts();
    for (TWindow& win : world.Windows) {
        win.Widget->setWindowTitle(win.Title);
        for (const TControl& c : win.Controls) {
            RestoreText(c);
            c.Widget->setToolTip(c.Hint);
        }
    }
    struct TBefore {
        QString Text, Hint;
    };
    std::vector<std::vector<TBefore>> before;
    for (const TWindow& win : world.Windows) {
        before.emplace_back();
        for (const TControl& c : win.Controls) before.back().push_back({TextOf(c), c.Widget->toolTip()});
    }

    {
        QFile f(world.FilePath);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) return 0;
    }
    world.Main->ApplyLanguage(1);

    const TLanguageReading file(bytes);
    for (size_t l = 0; l < uDef::TextLists().size(); ++l) {
        const uDef::TListEntry& entry = uDef::TextLists()[l];
        const QStringList& builtIn = world.BuiltInLists[l];
        const QString section = QString::fromLatin1(entry.Key);
        if (entry.List->size() != builtIn.size()) FuzzFail("the item count changed in", section);
        for (int i = 0; i < builtIn.size(); ++i)
            if (entry.List->at(i) != file.Value(section, QString::number(i), builtIn[i]))
                FuzzFail("a list item differs from the file:", section + u'/' + QString::number(i));
    }
    for (size_t m = 0; m < uDef::MessageTexts().size(); ++m) {
        const uDef::TMessageText& message = uDef::MessageTexts()[m];
        if (*message.Text != file.Value(QStringLiteral("String"), QString::fromLatin1(message.Key), world.BuiltInMessages[m]))
            FuzzFail("a message differs from the file:", QString::fromLatin1(message.Key));
    }
    if (uDef::sUpdatingPrg != world.UpdatingPrg) FuzzFail("the text without a key changed");

    for (size_t n = 0; n < world.Windows.size(); ++n) {
        const TWindow& win = world.Windows[n];
        const QString title = win.Title.isEmpty() ? win.Title : file.Value(win.Section, QStringLiteral("Caption"), win.Title);
        if (win.Widget->windowTitle() != title) FuzzFail("a window caption differs from the file:", win.Section);
        for (size_t i = 0; i < win.Controls.size(); ++i) {
            const TControl& c = win.Controls[i];
            const TBefore& was = before[n][i];
            if (c.Kind != TKind::None) {
                QString text = was.Text;
                if (!was.Text.isEmpty()) {
                    const QString key = c.Name + QStringLiteral(".Caption");
                    const QString given = file.Value(win.Section, key, was.Text);
                    if (given != was.Text) text = Shown(c, given, was.Text);
                }
                if (TextOf(c) != text) FuzzFail("a control's text differs from the file:", win.Section + u'/' + c.Name);
            }
            const QString hint = was.Hint.isEmpty() ? was.Hint : file.Value(win.Section, c.Name + QStringLiteral(".Hint"), was.Hint);
            if (c.Widget->toolTip() != hint) FuzzFail("a control's hint differs from the file:", win.Section + u'/' + c.Name);
        }
    }
    return 0;
}

// Fontconfig keeps caches that it never frees; they are not this program's.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
