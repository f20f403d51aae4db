#include "options/OptionsPage.h"

#include "options/OptionsTexts.h"

#include <QDialogButtonBox>
#include <QPushButton>

namespace tarnwick::app {

QDialogButtonBox* AddDialogButtons(QDialog* dialog)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("okButton"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancelButton"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

void TextDialogButtons(QDialogButtonBox* buttons, const CTarnwickLanguage* language)
{
    const OptionsTexts text(language);
    buttons->button(QDialogButtonBox::Ok)->setText(text("ok_btn"));
    buttons->button(QDialogButtonBox::Cancel)->setText(text("cancel_btn"));
}

} // namespace tarnwick::app
