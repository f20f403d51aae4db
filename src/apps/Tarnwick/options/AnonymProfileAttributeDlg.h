#pragma once
// The tag of a new rule of an anonymisation profile: group and element, one to four hexadecimal
// digits each. OK is enabled only for a tag that can be read whole.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctagkey.h>

#include <QDialog>

class CTarnwickLanguage;
class QDialogButtonBox;

namespace tarnwick::app {

class TagField;

class CAnonymProfileAttributeDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAnonymProfileAttributeDlg(const CTarnwickLanguage* language, QWidget* parent = nullptr);

    // The tag entered; (ffff,ffff) while incomplete.
    DcmTagKey Record() const;

    // Takes every text from the language again.
    void UpdateTexts();

private:
    const CTarnwickLanguage* m_language;
    TagField* m_tag = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
};

} // namespace tarnwick::app
