// Texts from the user, the system and the printer are shown as typed in the
// status panels and message boxes, never rendered as markup.
#include "MainTestSupport.h"
#include "UntPara.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QTimer>

namespace {

const QString kMarkup = QStringLiteral("<b>10.0.0.1</b><img src=\"x.png\">");

// Shows a box the real way and reads its text and format once it is open.
struct TShownBox {
    Qt::TextFormat Format = Qt::AutoText;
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
    for (const auto& show : {std::function<void()>([] { ShowMessageBox(nullptr, kMarkup); }),
                             std::function<void()>([] { ShowErrorBox(nullptr, kMarkup); })}) {
        const TShownBox box = ShowReal(show);
        ASSERT_TRUE(box.Seen);
        EXPECT_EQ(box.Format, Qt::PlainText);
        EXPECT_EQ(box.Text, kMarkup);
    }
}

TEST_F(MainWindowTest, StatusPanelsShowAnAddressAsTyped)
{
    TFrmMain& f = Create();
    TFrmPara para;
    for (const char* panel : {"StatusBar1_Panel0", "StatusBar1_Panel1"}) {
        EXPECT_EQ(W<QLabel>(panel)->textFormat(), Qt::PlainText) << panel;
        auto* p = para.findChild<QLabel*>(QString::fromLatin1(panel));
        ASSERT_NE(p, nullptr) << panel;
        EXPECT_EQ(p->textFormat(), Qt::PlainText) << panel;
    }
    // The link test names the typed address in the status panel.
    W<QRadioButton>("RadioButton2")->setChecked(true);
    W<QLineEdit>("edt_Ipaddress")->setText(kMarkup);
    W<QLineEdit>("edt_Port")->setText(QStringLiteral("9"));
    f.btn_TestClick();
    auto* panel0 = W<QLabel>("StatusBar1_Panel0");
    ASSERT_TRUE(WaitFor([&] { return panel0->text().contains(kMarkup); })) << panel0->text().toStdString();
    EXPECT_EQ(panel0->textFormat(), Qt::PlainText);
    WaitFor([&] { return !Boxes.Boxes.empty(); });
}

}  // namespace
