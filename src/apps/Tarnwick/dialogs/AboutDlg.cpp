/*
 * Builds the about box: a program icon beside a grid of label and value rows, then a release line
 * and an OK button. Text and Link make the grid's entries, each with an object name by which it
 * can be found. Every widget has the dialog as parent, which deletes them with it.
 */
#include "dialogs/AboutDlg.h"

#include "common/Icons.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tarnwick::app {

namespace {

// Plain text format, so a text that looks like markup is shown as it is.
QLabel* Text(QWidget* parent, const QString& text, const char* name)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A link that opens its target in the desktop's program; kept out of the tab order.
QLabel* Link(QWidget* parent, const QString& target, const QString& text, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::RichText);
    // Target and text are both escaped, so a quote or angle bracket in them cannot end the
    // attribute or add markup.
    label->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(target.toHtmlEscaped(), text.toHtmlEscaped()));
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    // With only mouse interaction and external links on, a click opens the target without any
    // signal handler.
    label->setOpenExternalLinks(true);
    label->setFocusPolicy(Qt::NoFocus);
    return label;
}

} // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("aboutDialog"));
    setWindowTitle(QStringLiteral("Tarnwick"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("aboutIcon"));
    icon->setPixmap(ProgramIcon().pixmap(64, 64));
    // Aligned to the top, so the icon stays beside the first rows when the grid is taller than 64
    // pixels.
    top->addWidget(icon, 0, Qt::AlignTop);

    auto* grid = new QGridLayout;
    grid->addWidget(Text(this, QStringLiteral("Product:"), "productLabel"), 0, 0);
    QLabel* product = Text(this, QStringLiteral("Tarnwick"), "product");
    QFont bold = product->font();
    bold.setBold(true);
    product->setFont(bold);
    grid->addWidget(product, 0, 1);
    grid->addWidget(Text(this, QStringLiteral("Version:"), "versionLabel"), 1, 0);
    grid->addWidget(Text(this, QStringLiteral("6.2"), "version"), 1, 1);
    grid->addWidget(Text(this, QStringLiteral("Description:"), "descriptionLabel"), 2, 0);
    grid->addWidget(Text(this, QStringLiteral("Imports DICOM studies from CDs, DVDs, USB media and folders into the image archive."),
                         "description"),
                    2, 1);
    // The maker's lines take column 1 alone, with no label in column 0.
    grid->addWidget(Text(this, QStringLiteral("Tarnwick project\nArchive Lane 1\n00000 Example Town"), "maker"), 3, 1);
    grid->addWidget(Text(this, QStringLiteral("Web:"), "webLabel"), 4, 0);
    grid->addWidget(Link(this, QString::fromLatin1(kWebAddress), QString::fromLatin1(kWebAddress), "webLink"), 4, 1);
    grid->addWidget(Text(this, QStringLiteral("E-Mail:"), "mailLabel"), 5, 0);
    grid->addWidget(Link(this, QStringLiteral("mailto:") + QString::fromLatin1(kMailAddress),
                         QString::fromLatin1(kMailAddress), "mailLink"),
                    5, 1);
    grid->setVerticalSpacing(6);
    grid->setHorizontalSpacing(12);
    // Stretch 1 gives the grid the width left beside the icon.
    top->addLayout(grid, 1);
    layout->addLayout(top);

    QLabel* release = Text(this, QStringLiteral("2025-05"), "releaseDate");
    release->setAlignment(Qt::AlignHCenter);
    layout->addWidget(release);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->setObjectName(QStringLiteral("aboutButtons"));
    // Only OK is offered; Escape still ends the dialog through QDialog's reject.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

} // namespace tarnwick::app
