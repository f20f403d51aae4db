/*
 * The sheet keeps one Entry per category: its title key, its factory and, once shown, the page
 * inside a scroll frame on the stack; row i of the category list is entry i. Choosing a row builds
 * the page on first use through AddPage and shows it; SetTexts, also run on the General page's
 * language signal, keeps the texts of every built page current. Apply validates all built pages
 * before any of them writes, accept closes only when Apply succeeds, and reject lets the built
 * pages undo what took effect at once. The opening size is worked out once, at the first show,
 * from a hint taken in the constructor.
 */
#include "options/OptionsSheet.h"

#include "common/WindowFrame.h"

#include "options/OptionsPage1General.h"
#include "options/OptionsTexts.h"

#include "dialogs/MessageBox.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

namespace tarnwick::app {

namespace {
// The category list's fixed width, also counted into the opening size.
constexpr int kCategoryWidth = 120;
}

COptionsSheet::COptionsSheet(CTarnwickConfiguration& configuration, Services services, QWidget* parent)
    : QDialog(parent),
      m_categories(new QListWidget(this)),
      m_stack(new QStackedWidget(this)),
      m_ok(new QPushButton(this)),
      m_apply(new QPushButton(this)),
      m_cancel(new QPushButton(this))
{
    // The pages hold a reference to this context, so it lives as long as the sheet.
    m_context.configuration = &configuration;
    m_context.language = services.language;
    m_context.status = services.status;
    m_context.mediaBusy = std::move(services.mediaBusy);

    setObjectName(QStringLiteral("optionsSheet"));
    setSizeGripEnabled(true);
    m_categories->setObjectName(QStringLiteral("categoryList"));
    m_categories->setFixedWidth(kCategoryWidth);
    m_categories->setWordWrap(true);
    // A caption that wraps stays one block apart from the next.
    m_categories->setSpacing(3);
    m_categories->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_stack->setObjectName(QStringLiteral("pages"));
    m_ok->setObjectName(QStringLiteral("okButton"));
    m_apply->setObjectName(QStringLiteral("applyButton"));
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    // Apply becomes enabled only when a page says modified.
    m_apply->setEnabled(false);

    auto* box = new QDialogButtonBox(this);
    box->addButton(m_ok, QDialogButtonBox::AcceptRole);
    box->addButton(m_apply, QDialogButtonBox::ApplyRole);
    box->addButton(m_cancel, QDialogButtonBox::RejectRole);
    m_ok->setDefault(true);
    auto* body = new QHBoxLayout;
    body->addWidget(m_categories);
    body->addWidget(m_stack, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    layout->addWidget(box);

    // Captured by copy into the media factory, so the page gets its own copy of both editors.
    MediaPageEditors mediaEditors = std::move(services.mediaEditors);
    m_entries.push_back({"page1_title", [](OptionsContext& context, QWidget* parent) -> COptionsPage* {
                             return new COptionsPage1General(context, parent);
                         }});
    m_entries.push_back({"page2_title", [mediaEditors](OptionsContext& context, QWidget* parent) -> COptionsPage* {
                             return new COptionsPage2Media(context, mediaEditors, parent);
                         }});
    // An empty factory adds no entry, so the rows after it move up; only entry order decides which
    // row a page has.
    if (services.workflow)
        m_entries.push_back({"page3_workflow", std::move(services.workflow)});
    if (services.dicom)
        m_entries.push_back({"page4_title", std::move(services.dicom)});
    if (services.advanced)
        m_entries.push_back({"page6_advanced", std::move(services.advanced)});
    // One empty item per entry keeps row i on entry i; SetTexts gives them their captions.
    for (size_t i = 0; i < m_entries.size(); ++i)
        new QListWidgetItem(m_categories);

    connect(m_categories, &QListWidget::currentRowChanged, this, &COptionsSheet::OnCategory);
    connect(m_ok, &QPushButton::clicked, this, &COptionsSheet::accept);
    connect(m_apply, &QPushButton::clicked, this, &COptionsSheet::Apply);
    connect(m_cancel, &QPushButton::clicked, this, &COptionsSheet::reject);

    // Selecting row 0 emits currentRowChanged, which is already connected, so the General page is
    // built here; it is the only page built before the opening hint is taken.
    m_categories->setCurrentRow(0);
    SetTexts();
    // Taken now, with only the first page built, so that no later visit changes it.
    m_openingHint = sizeHint();
}

COptionsSheet::~COptionsSheet() = default;

COptionsPage* COptionsSheet::Page(int index) const
{
    // Null both for an index out of range and for a category not shown yet.
    return index >= 0 && index < PageCount() ? m_entries[static_cast<size_t>(index)].page : nullptr;
}

int COptionsSheet::ActivePageIndex() const
{
    return m_categories->currentRow();
}

void COptionsSheet::SetActivePage(int index)
{
    // An index out of range is ignored; a valid one builds the page if needed through OnCategory.
    if (index >= 0 && index < PageCount())
        m_categories->setCurrentRow(index);
}

void COptionsSheet::AddPage(Entry& entry)
{
    // A factory may give null: the entry then has no frame, and OnCategory tries again on each
    // later visit.
    entry.page = entry.factory(m_context, m_stack);
    if (!entry.page)
        return;
    // A page that needs more room than the sheet has scrolls, so the sheet does not grow with
    // the pages visited.
    entry.frame = new QScrollArea(m_stack);
    entry.frame->setFrameShape(QFrame::NoFrame);
    entry.frame->setWidgetResizable(true);
    entry.frame->setWidget(entry.page);
    m_stack->addWidget(entry.frame);
    // Any page saying modified enables Apply; a successful Apply disables it again.
    connect(entry.page, &COptionsPage::modified, this, [this] { m_apply->setEnabled(true); });
    // Only the General page loads a language, and its signal makes the sheet take every text
    // again.
    if (auto* general = qobject_cast<COptionsPage1General*>(entry.page))
        connect(general, &COptionsPage1General::languageChanged, this, &COptionsSheet::SetTexts);
}

void COptionsSheet::OnCategory(int row)
{
    // A cleared list reports row -1, which shows nothing.
    if (row < 0 || row >= PageCount())
        return;
    Entry& entry = m_entries[static_cast<size_t>(row)];
    if (!entry.page)
        AddPage(entry);
    if (!entry.page)
        return;
    // Texts are read again whenever a page is shown.
    entry.page->UpdateTexts();
    m_stack->setCurrentWidget(entry.frame);
}

void COptionsSheet::showEvent(QShowEvent* event)
{
    // Only on the first show; later shows keep the size the user left.
    if (!m_sized) {
        m_sized = true;
        resize(OpeningSize());
    }
    QDialog::showEvent(event);
}

QSize COptionsSheet::OpeningSize() const
{
    // Wide and tall enough for the largest page in English at the window's font (the other pages
    // are built later, so their own sizes cannot decide it): the longest line, a box's caption of
    // some 75 characters, with the margins of the page and of its group around it, so that no
    // page scrolls sideways.
    constexpr int kPageChars = 100;
    constexpr int kPageLines = 40;
    // For example, an average character width of 7 and a line spacing of 16 ask for 120 + 700 =
    // 820 by 640, or more where the hint is larger, before the screen limit below.
    const QFontMetrics metrics(font());
    QSize size = m_openingHint.expandedTo(
        QSize(kCategoryWidth + metrics.averageCharWidth() * kPageChars, metrics.lineSpacing() * kPageLines));
    // The parent's screen is taken when there is a parent, since the sheet is not placed yet.
    const QWidget* anchor = parentWidget() != nullptr ? parentWidget() : this;
    if (const QScreen* screen = anchor->screen()) {
        // The frame the window manager adds is not known before the sheet is shown.
        size = size.boundedTo(screen->availableGeometry().size() - FrameReserve(this));
    }
    return size;
}

void COptionsSheet::SetTexts()
{
    const OptionsTexts texts(m_context.language);
    setWindowTitle(texts("options"));
    // A page not built yet is skipped; OnCategory gives it its texts when it is shown.
    for (int i = 0; i < PageCount(); ++i) {
        const Entry& entry = m_entries[static_cast<size_t>(i)];
        m_categories->item(i)->setText(texts(entry.titleKey));
        if (entry.page)
            entry.page->UpdateTexts();
    }
    m_ok->setText(texts("ok_btn"));
    m_apply->setText(texts("apply_btn"));
    m_cancel->setText(texts("cancel_btn"));
}

bool COptionsSheet::Apply()
{
    // All built pages are validated before any writes, so a refusal leaves the configuration
    // untouched: with page 0 passing and page 3 refusing, page 3 is shown and nothing is written.
    for (int i = 0; i < PageCount(); ++i) {
        COptionsPage* page = Page(i);
        QString message;
        if (page && !page->Validate(&message)) {
            SetActivePage(i);
            // A page may refuse with an empty message; the sheet then only shows that page.
            if (!message.isEmpty())
                ShowMessageBox(this, QMessageBox::Warning, message);
            return false;
        }
    }
    for (const Entry& entry : m_entries) {
        if (entry.page)
            entry.page->OnOK();
    }
    m_apply->setEnabled(false);
    // The refresh flag is passed as the pages set it during the session; it is not cleared here.
    emit applied(m_context.refresh);
    return true;
}

void COptionsSheet::accept()
{
    // When a page refuses, the sheet stays open on that page.
    if (Apply())
        QDialog::accept();
}

void COptionsSheet::reject()
{
    // Every built page gets OnCancel, also after an earlier Apply; what that Apply wrote stays in
    // the configuration.
    for (const Entry& entry : m_entries) {
        if (entry.page)
            entry.page->OnCancel();
    }
    QDialog::reject();
}

} // namespace tarnwick::app
