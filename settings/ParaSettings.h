#pragma once
// The settings window's remembered values: section ParaDefault of
// sysconfig.ini. One table lists every key in the order in which it is
// written (a new file lists the keys in that order), with its value form,
// its default, the control it belongs to and how the control is restored.
// Load reads the section into the controls at every show of the window;
// Save writes the controls back at every close. Controls are found by their
// object names below the window.
#include <QString>
#include <QStringList>

#include <array>
#include <vector>

class QWidget;
class TSecretStore;

namespace ParaSettings {

extern const char* const Section;  // "ParaDefault"

// How a value stands in the file.
enum class TForm {
    Text,       // the control's text
    ListIndex,  // the chosen entry's index, -1 for none
    Boolean,    // "1" or "0"; any non-zero integer reads as true
    RadioPair,  // 0 first button, 1 second button
    Password,   // protected for the current user; a plain value still reads
    LineCount,  // number of memo lines, each line under LineKey + 1 .. N
    Mac,        // the six MAC edits joined, two characters each
};

// How the value comes back into the control.
enum class TRestore {
    Text,              // an edit's (or spin box's) text
    ByTextNoFallback,  // list entry by text; none matching keeps the text
    ByTextFallback,    // list entry by text; none matching chooses entry 0
    ByIndex,           // list entry (or radio-group item) by index, no range check
    Checked,           // check box state
    Radio,             // one of two radio buttons; other values change neither
    Lines,             // memo lines
    Mac,               // two characters per edit
};

// Default of a key: a fixed text, an entry of one of the text lists as the
// current language has it, or a number (index, Boolean, radio pair, count).
struct TDefault {
    const char* Text = nullptr;         // UTF-8
    const QStringList* List = nullptr;
    int ListEntry = 0;
    int Number = 0;
};

struct TKey {
    const char* Key;
    TForm Form;
    TDefault Default;
    std::array<const char*, 6> Controls;  // object names; unused ones null
    TRestore Restore;
    const char* LineKey = nullptr;        // LineCount: key stem of the lines
};

// Every key of the section, in write order.
const std::vector<TKey>& Keys();

// The default of a text-like key as a text (list entries in the current
// language).
QString DefaultText(const TKey& key);

// At most this many memo lines are read back, whatever the count says.
constexpr int MaxCommandLines = 1000;

// What a load could not bring into the window, for it to say once.
struct TLoadReport {
    bool PasswordsUnopened = false;  // a protected password did not open: its field is empty
    QString RefusedKey;              // the key file, when it was refused (others may read it, or not ours)
    // The window's text for it (the current language), empty when all opened.
    QString Message() const;
};

TLoadReport Load(QWidget* window, const QString& fileName, TSecretStore& secrets);
// Writes every key in one save of the file. Raises EIniFileException when
// the file cannot be written (it then stays as it was), and ESecretStoreError
// after writing every key when a password could not be protected. A
// protected password that did not open at the show and whose field is still
// empty keeps its stored value; a password that cannot be protected keeps the
// protected value the file held, else it is stored empty (never in the clear).
void Save(QWidget* window, const QString& fileName, TSecretStore& secrets);

// The lines of a memo's text as a line list counts them: none for an empty
// text, and a line break at the very end starts no further line.
QStringList MemoLines(const QString& text);
// The memo text holding exactly these lines (MemoLines gives them back).
QString MemoText(const QStringList& lines);

// The six MAC parts joined for the file; a part of one character gets a
// leading "0", so each part keeps its place when read back.
QString JoinMac(const std::array<QString, 6>& parts);
// Characters 1-2, 3-4, ... 11-12 of a stored MAC; a shorter text leaves
// the later parts short or empty.
std::array<QString, 6> SplitMac(const QString& stored);

}  // namespace ParaSettings
