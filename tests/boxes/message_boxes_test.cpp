// The application's message boxes: texts shown as typed, under the
// application's title, and every failure of a guarded handler shown in the
// error box instead of ending the program.
#include "MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

namespace {

const QString kMarkup = QStringLiteral("<b>10.0.0.1</b><img src=\"x.png\">");

// Shows a box the real way and reads it once it is open.
struct TShownBox {
    Qt::TextFormat Format = Qt::AutoText;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QString Title;
    QString Text;
    bool Seen = false;
};

TShownBox ShowReal(const std::function<void()>& show)
{
    TShownBox seen;
    const TMessageBoxHook saved = MessageBoxHook();
    MessageBoxHook() = nullptr;
    QTimer::singleShot(0, [&seen] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            seen.Seen = true;
            seen.Format = box->textFormat();
            seen.Icon = box->icon();
            seen.Title = box->windowTitle();
            seen.Text = box->text();
            box->accept();
        }
    });
    show();
    MessageBoxHook() = saved;
    return seen;
}

TEST(PlainTextBoxes, MessageAndErrorBoxesShowMarkupAsTyped)
{
    const struct {
        std::function<void()> Show;
        QMessageBox::Icon Icon;
    } cases[] = {{[] { ShowMessageBox(nullptr, kMarkup); }, QMessageBox::NoIcon},
                 {[] { ShowErrorBox(nullptr, kMarkup); }, QMessageBox::Critical}};
    for (const auto& c : cases) {
        const TShownBox box = ShowReal(c.Show);
        ASSERT_TRUE(box.Seen);
        EXPECT_EQ(box.Format, Qt::PlainText);
        EXPECT_EQ(box.Text, kMarkup);
        EXPECT_EQ(box.Icon, c.Icon);
        EXPECT_EQ(box.Title, QStringLiteral("Lumetra Setting Tool V1.0"));
    }
}

struct TRecorded {
    TBoxKind Kind;
    QString Text;
};

TEST(RunGuarded, EveryFailureOfTheBodyReachesTheErrorBox)
{
    std::vector<TRecorded> boxes;
    MessageBoxHook() = [&boxes](TBoxKind kind, const QString& text) { boxes.push_back({kind, text}); };
    const struct {
        std::function<void()> Body;
        QString Shown;  // empty: no box
    } cases[] = {
        {[] {}, QString()},
        {[] { throw EConvertError(QStringLiteral("'12a' is not a valid integer value")); },
         QStringLiteral("'12a' is not a valid integer value")},
        {[] { throw std::runtime_error("Error open USB DEVICE "); }, QStringLiteral("Error open USB DEVICE ")},
        {[] { throw 42; }, QStringLiteral("Undefined Error")},
    };
    for (const auto& c : cases) {
        boxes.clear();
        RunGuarded(nullptr, c.Body);
        if (c.Shown.isEmpty()) {
            EXPECT_TRUE(boxes.empty());
            continue;
        }
        ASSERT_EQ(boxes.size(), 1u) << c.Shown.toStdString();
        EXPECT_EQ(boxes[0].Kind, TBoxKind::Error);
        EXPECT_EQ(boxes[0].Text, c.Shown);
    }
    MessageBoxHook() = nullptr;
}

}  // namespace
