#include "options/OptionsPage.h"

#include "options/OptionsTexts.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QDialogButtonBox>
#include <QEvent>
#include <QPushButton>
#include <QSpacerItem>

#include <algorithm>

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

namespace {

// A strut in the dialog's layout as wide as the title needs, kept up to date on title changes.
class TitleStrut : public QObject {
public:
    TitleStrut(QDialog* dialog, QBoxLayout* layout)
        : QObject(dialog), m_dialog(dialog), m_layout(layout), m_strut(new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Fixed))
    {
        setObjectName(QStringLiteral("titleStrut"));
        m_layout->addItem(m_strut); // owned by the layout
        Update();
        dialog->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_dialog && (event->type() == QEvent::WindowTitleChange || event->type() == QEvent::FontChange))
            Update();
        return false;
    }

private:
    void Update()
    {
        // The layout's margins lie around the strut.
        const QMargins margins = m_layout->contentsMargins();
        const int width = std::max(0, TitleBarWidth(m_dialog) - margins.left() - margins.right());
        if (m_strut->sizeHint().width() == width)
            return;
        m_strut->changeSize(width, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
        m_layout->invalidate();
    }

    QDialog* m_dialog;
    QBoxLayout* m_layout;
    QSpacerItem* m_strut;
};

} // namespace

int TitleBarWidth(const QWidget* window)
{
    // Title bars mostly set their text bold, often in a larger font than the window's; beside it
    // lie the window icon and the close box, each about as wide as the bar is high, with some
    // room around them.
    QFont font = window->font();
    font.setBold(true);
    const QFontMetrics metrics(font);
    return metrics.horizontalAdvance(window->windowTitle()) * 9 / 8 + 4 * metrics.height();
}

void KeepTitleWhole(QDialog* dialog)
{
    auto* layout = qobject_cast<QBoxLayout*>(dialog->layout());
    if (layout == nullptr || dialog->findChild<QObject*>(QStringLiteral("titleStrut"), Qt::FindDirectChildrenOnly) != nullptr)
        return;
    new TitleStrut(dialog, layout);
}

void MakeSmallDialog(QDialog* dialog)
{
    if (QLayout* layout = dialog->layout())
        layout->setSizeConstraint(QLayout::SetFixedSize);
    dialog->setSizeGripEnabled(false);
    KeepTitleWhole(dialog);
}

} // namespace tarnwick::app
