/*
 * Builds the processing wizard of one medium and steers its pages. The constructor picks the pages
 * from the worker's configuration: the study selection first, then at most one page from the
 * factories. Each page becomes a row of the navigation bar and a widget of the stack, both in the
 * same order as m_pages. A row change runs OnNavigation, which calls OnKillActive on the page
 * being left and then OnSetActive on the page being entered. accept and reject set m_ended, so the
 * pages' OnOK or OnCancel loop runs at most once.
 */
#include "wizard/ProcessSheet.h"

#include "common/ShownText.h"
#include "wizard/ProcessPageSelectStudies.h"
#include "wizard/WizardIcons.h"

#include "Config/CTarnwickConfiguration.h"
#include "Dicom/Model/DcmMediaContent.h"
#include "Language/TarnwickLanguage.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tarnwick::app {

namespace {

constexpr int kNavigationWidth = 120;
constexpr int kNavigationIcon = 32;

// Maps a page type to its caption key in the language. An unknown type yields an empty key, which
// is still passed to the language.
const char* CaptionKey(int pageType)
{
    switch (pageType) {
    case CProcessPage::SelectStudies:
        return "process_content_title";
    case CProcessPage::Reconciliation:
        return "process_reconcilation_title";
    case CProcessPage::Anonymization:
        return "process_anonymization_title";
    default:
        return "";
    }
}

} // namespace

CProcessSheet::CProcessSheet(ProcessContext& context, PageFactories factories, QWidget* parent)
    : QDialog(parent),
      m_context(context),
      m_navigation(new QListWidget(this)),
      m_stack(new QStackedWidget(this))
{
    setObjectName(QStringLiteral("processSheet"));
    setSizeGripEnabled(true);

    m_navigation->setObjectName(QStringLiteral("navigationBar"));
    m_navigation->setViewMode(QListView::IconMode);
    m_navigation->setFlow(QListView::TopToBottom);
    m_navigation->setWrapping(false);
    m_navigation->setMovement(QListView::Static);
    m_navigation->setResizeMode(QListView::Adjust);
    m_navigation->setWordWrap(true);
    m_navigation->setUniformItemSizes(true);
    m_navigation->setIconSize(QSize(kNavigationIcon, kNavigationIcon));
    m_navigation->setFixedWidth(kNavigationWidth);
    m_navigation->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_navigation->setSpacing(4);
    m_stack->setObjectName(QStringLiteral("pages"));

    const CTarnwickConfiguration* configuration = m_context.configuration;
    // The order of the AddPage calls fixes the order of the rows. When both kinds are configured,
    // the study selection is always row 0 and the profile page is row 1.
    if (configuration && configuration->selectedindividualstudies)
        AddPage(new CProcessPageSelectStudies(m_context, m_stack));
    if (configuration && configuration->modifydicomdata) {
        // Profile 1 takes the reconciliation factory and profile 2 the anonymization factory. Any
        // other profile gets an empty factory, so no page is added.
        const PageFactory& factory = configuration->modifyprofile == 1   ? factories.reconciliation
                                     : configuration->modifyprofile == 2 ? factories.anonymization
                                                                         : PageFactory();
        if (factory) {
            // A factory may return null. In that case nothing is added, and the wizard can end up
            // without that page.
            if (CProcessPage* page = factory(m_context, m_stack))
                AddPage(page);
        }
    }

    // Made after the pages, so that Tab walks the page first and then reaches them.
    m_transfer = new QPushButton(this);
    m_cancel = new QPushButton(this);
    m_transfer->setObjectName(QStringLiteral("transferButton"));
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    // Enter in the tree must not send the medium: no button is the default, the transfer button
    // is pressed on purpose.
    m_transfer->setAutoDefault(false);
    m_cancel->setAutoDefault(false);

    auto* body = new QHBoxLayout;
    body->addWidget(m_navigation);
    body->addWidget(m_stack, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_transfer);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);

    connect(m_navigation, &QListWidget::currentRowChanged, this, &CProcessSheet::OnNavigation);
    connect(m_transfer, &QPushButton::clicked, this, &CProcessSheet::accept);
    connect(m_cancel, &QPushButton::clicked, this, &CProcessSheet::reject);

    // Called after the pages and both buttons exist, because SetTexts captions every navigation
    // item and writes the button texts.
    SetTexts();
    // The transfer and cancel buttons must stay on the screen, also at a large scale factor on a
    // small screen: the wizard opens no larger than the screen's free area leaves room for its
    // frame.
    QSize size(820, 620);
    // The size is clamped to the available area minus 16 by 48 for the frame. On an 800x600 free
    // area the bound is 784x552, so the wizard opens at 784x552 instead of 820x620.
    if (const QScreen* display = screen())
        size = size.boundedTo(display->availableGeometry().size() - QSize(16, 48));
    resize(size);
    // With m_active still -1, OnNavigation treats row 0 as a change, so the first page gets its
    // OnSetActive.
    if (!m_pages.empty())
        m_navigation->setCurrentRow(0);
}

CProcessSheet::~CProcessSheet() = default;

bool CProcessSheet::HasPages(const CTarnwickConfiguration& configuration)
{
    // Applies the same configuration tests as the constructor but does not look at the factories.
    // Profile 1 or 2 counts as a page here even when its factory would be empty.
    return configuration.selectedindividualstudies
        || (configuration.modifydicomdata && (configuration.modifyprofile == 1 || configuration.modifyprofile == 2));
}

void CProcessSheet::AddPage(CProcessPage* page)
{
    m_pages.push_back(page);
    m_stack->addWidget(page);
    // Creating the item with the bar as its parent appends it as the next row. That keeps the row
    // index equal to the page's index in m_pages and in the stack.
    auto* item = new QListWidgetItem(WizardPageIcon(page->GetPageType()), QString(), m_navigation);
    item->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Each item is 12 pixels narrower than the bar and tall enough for the icon plus three text
    // lines. With a font height of 16 that is 108x80.
    item->setSizeHint(QSize(kNavigationWidth - 12, kNavigationIcon + 3 * fontMetrics().height()));
}

CProcessPage* CProcessSheet::Page(int index) const
{
    // Returns null for any index outside the pages, including the -1 that m_active holds before
    // the first page is shown.
    return index >= 0 && index < PageCount() ? m_pages[static_cast<size_t>(index)] : nullptr;
}

CProcessPage* CProcessSheet::PageOfType(int type) const
{
    for (CProcessPage* page : m_pages) {
        if (page->GetPageType() == type)
            return page;
    }
    return nullptr;
}

CProcessPage* CProcessSheet::ActivePage() const
{
    return Page(m_active);
}

void CProcessSheet::SetActivePage(int index)
{
    // An invalid index is ignored. A valid one only moves the navigation row, and OnNavigation
    // then performs the actual page switch.
    if (Page(index))
        m_navigation->setCurrentRow(index);
}


void CProcessSheet::SetTexts()
{
    const CTarnwickLanguage fallback;
    const CLanguage& language = m_context.language ? *m_context.language : fallback;
    // Several wizards can be open at once: each names its medium.
    QString title = language.GetText(QStringLiteral("process_workflow_title"));
    // Without a positive medium id the title stays plain. Otherwise the medium text, the id and
    // the names of every patient in the content tree are handed to DescribeMedium.
    if (m_context.mediaId > 0) {
        QStringList names;
        if (m_context.content)
            for (const auto& patient : m_context.content->patients)
                names << patient->GetPatientName();
        const QString medium =
            DescribeMedium(language.GetText(QStringLiteral("process_workflow_medium")), m_context.mediaId, names);
        title = QStringLiteral("%1 - %2").arg(title, medium);
    }
    setWindowTitle(title);
    // Item i and m_pages[i] belong to the same page, because AddPage appends to both together.
    for (int i = 0; i < PageCount(); ++i) {
        if (QListWidgetItem* item = m_navigation->item(i))
            item->setText(language.GetText(QString::fromLatin1(CaptionKey(m_pages[static_cast<size_t>(i)]->GetPageType()))));
        m_pages[static_cast<size_t>(i)]->SetTexts();
    }
    TransferButton()->setText(language.GetText(QStringLiteral("transfer_btn")));
    CancelButton()->setText(language.GetText(QStringLiteral("cancel_btn")));
}

void CProcessSheet::OnNavigation(int row)
{
    CProcessPage* next = Page(row);
    // Ignores rows with no page, a row that is already active, and any row change after the wizard
    // has ended.
    if (!next || row == m_active || m_ended)
        return;
    // The leaving page writes its state first, so the page being entered reads the content tree as
    // the leaving page left it.
    if (CProcessPage* leaving = ActivePage())
        leaving->OnKillActive();
    m_active = row;
    m_stack->setCurrentWidget(next);
    next->OnSetActive();
}

void CProcessSheet::CloseAsCancelled()
{
    // Runs through reject, so every page gets OnCancel, and a wizard that has already ended
    // ignores the call.
    reject();
}

void CProcessSheet::accept()
{
    if (m_ended)
        return;
    // Set before the page calls. An accept or reject that arrives while the pages work then
    // returns at once, and OnNavigation stops switching pages.
    m_ended = true;
    // The page in view writes what it shows, then every page its values.
    if (CProcessPage* active = ActivePage())
        active->OnKillActive();
    for (CProcessPage* page : m_pages)
        page->OnOK();
    QDialog::accept();
}

void CProcessSheet::reject()
{
    if (m_ended)
        return;
    m_ended = true;
    // Cancel gives no page its OnKillActive, so what the visible page shows is not written back.
    for (CProcessPage* page : m_pages)
        page->OnCancel();
    QDialog::reject();
}

} // namespace tarnwick::app
