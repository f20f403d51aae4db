#pragma once
// The entry of one tag in the option dialogs: optionally a common tag from a sorted list, or a
// group and an element of one to four hexadecimal digits each. A part that is anything else is
// refused (said under the edits), never read as far as it goes.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctagkey.h>

#include <QWidget>

#include <optional>

class CTarnwickLanguage;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace tarnwick::app {

class TagField : public QWidget {
    Q_OBJECT
public:
    struct Keys {
        QString commonTag;   // radio; empty: no common-tag choice
        QString userDefined; // radio
        QString group;       // label
        QString element;     // label
    };

    TagField(const CTarnwickLanguage* language, const Keys& keys, QWidget* parent = nullptr);

    // The tag entered; nothing while the input is incomplete or refused.
    std::optional<DcmTagKey> Tag() const;
    // Shows a tag: the common tag when the list has it, else the two parts.
    void SetTag(const DcmTagKey& tag);
    bool CommonTagChosen() const;
    void UpdateTexts();

signals:
    void changed();

private:
    void OnCommonTagChosen();
    void Refresh();

    const CTarnwickLanguage* m_language;
    Keys m_keys;
    QRadioButton* m_commonRadio = nullptr;
    QRadioButton* m_userRadio = nullptr;
    QComboBox* m_commonCombo = nullptr;
    QLabel* m_groupLabel = nullptr;
    QLabel* m_elementLabel = nullptr;
    QLineEdit* m_group = nullptr;
    QLineEdit* m_element = nullptr;
    QLabel* m_error = nullptr;
};

} // namespace tarnwick::app
