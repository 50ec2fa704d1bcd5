#pragma once
// A combo box that tells its owner each time its list is about to drop
// down, so that the owner can refill the list first.
#include <QComboBox>

#include <functional>

class TDropDownComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;

    std::function<void()> OnDropDown;

    void showPopup() override
    {
        if (OnDropDown) OnDropDown();
        QComboBox::showPopup();
    }
};
