#pragma once
// An edit field for one half of an attribute tag (group or element) typed as hexadecimal digits.
// The user can enter only 0-9, a-f and A-F (typed, pasted or dropped); anything else is refused,
// so no other character is ever read as a digit.
#include <QLineEdit>
#include <QString>

class CHexEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CHexEdit(QWidget* parent = nullptr);

    // The text a dialog shows when the value is not acceptable; kept, never displayed by the edit.
    void SetErrorMessage(const QString& text) { m_errorMessage = text; }
    QString GetErrorMessage() const { return m_errorMessage; }

    // The value of the leading hexadecimal digits of the text, at most four of them, the first
    // being the most significant: "0028" -> 0x0028, "123456" -> 0x1234, "1G2" -> 0x0001; an empty
    // text or one that starts with another character gives 0.
    int GetValue() const { return HexValue(text()); }
    static int HexValue(const QString& text);

private:
    QString m_errorMessage;
};
