/*
 * Draws a strip of previews for a patient, study, series or instance. The Show methods turn the
 * item into a file list through ContentCheckTree::PreviewFiles, and ShowFiles resets the scroll
 * bar and renders at once. Render drops the old slots, cancels any decode still running and hands
 * the files from the scroll position onward, with the slot areas from PreviewGeometry, to a
 * background task; a result is kept only if its generation is still current, and paintEvent draws
 * it. Scrolling and resizing go through ScheduleRender, so several changes before the event loop
 * runs give one render.
 */
#include "wizard/MediaContentPreviewCtrl.h"

#include "wizard/ContentCheckTree.h"

#include "Dicom/Model/DcmPatient.h"
#include "Dicom/Settings/DcmCodecParams.h"
#include "Language/TarnwickLanguage.h"

#include <QEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

namespace tarnwick::app {

CMediaContentPreviewCtrl::CMediaContentPreviewCtrl(QWidget* parent)
    : QWidget(parent), m_scrollBar(new QScrollBar(Qt::Horizontal, this))
{
    setObjectName(QStringLiteral("preview"));
    m_scrollBar->setObjectName(QStringLiteral("previewScrollBar"));
    m_scrollBar->hide();
    m_scrollBar->setSingleStep(1);
    m_scrollBar->setPageStep(PreviewGeometry::kPageStep);
    connect(m_scrollBar, &QScrollBar::valueChanged, this, [this] { ScheduleRender(); });
    // Opaque painting is declared because paintEvent fills the whole rect first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    m_tooLargeText = CTarnwickLanguage().GetText(QStringLiteral("process_content_previewtoolarge"));
}

CMediaContentPreviewCtrl::~CMediaContentPreviewCtrl()
{
    // Setting the token lets a decode still running see that it can stop.
    if (m_cancel)
        m_cancel->store(true);
}

void CMediaContentPreviewCtrl::SetCodecParams(const DcmCodecParams& codecs)
{
    // The copy is shared with each background task, so a later call does not change parameters a
    // running decode holds.
    m_codecs = std::make_shared<const DcmCodecParams>(codecs);
}

void CMediaContentPreviewCtrl::SetTooLargeText(const QString& text)
{
    m_tooLargeText = text;
    update();
}

QSize CMediaContentPreviewCtrl::sizeHint() const
{
    return {600, 120};
}

QSize CMediaContentPreviewCtrl::minimumSizeHint() const
{
    return {60, 40};
}

bool CMediaContentPreviewCtrl::IsVertical() const
{
    return m_orientationKnown ? m_vertical : PreviewGeometry::IsVertical(size());
}

void CMediaContentPreviewCtrl::ShowPatient(const DcmPatient* patient)
{
    if (!patient)
        return;
    // A temporary node with only level and item set is enough for PreviewFiles.
    ContentCheckTree::Node node;
    node.level = ContentCheckTree::PatientLevel;
    node.item = const_cast<DcmPatient*>(patient);
    ShowFiles(ContentCheckTree::PreviewFiles(&node));
}

void CMediaContentPreviewCtrl::ShowStudy(const DcmStudy* study)
{
    if (!study)
        return;
    ContentCheckTree::Node node;
    node.level = ContentCheckTree::StudyLevel;
    node.item = const_cast<DcmStudy*>(study);
    ShowFiles(ContentCheckTree::PreviewFiles(&node));
}

void CMediaContentPreviewCtrl::ShowSeries(const DcmSeries* series)
{
    if (!series)
        return;
    ContentCheckTree::Node node;
    node.level = ContentCheckTree::SeriesLevel;
    node.item = const_cast<DcmSeries*>(series);
    ShowFiles(ContentCheckTree::PreviewFiles(&node));
}

void CMediaContentPreviewCtrl::ShowInstance(const DcmInstance* instance)
{
    if (!instance)
        return;
    ShowFiles({instance->GetFilePath()});
}

void CMediaContentPreviewCtrl::ShowFiles(const std::vector<QString>& files)
{
    m_files = files;
    // Blocking signals keeps the reset from scheduling a second render besides the direct one
    // below.
    m_scrollBar->blockSignals(true);
    m_scrollBar->setValue(0);
    m_scrollBar->blockSignals(false);
    UpdateScrollBar();
    Render();
}

void CMediaContentPreviewCtrl::Clear()
{
    ShowFiles({});
}

QStringList CMediaContentPreviewCtrl::ShownFiles() const
{
    QStringList shown;
    const int first = m_scrollBar->value();
    for (const auto& slot : m_slots) {
        // A slot's file index counts from the first file shown: with the scroll bar at 3, index 1
        // names the fifth file.
        const size_t index = static_cast<size_t>(first + slot.fileIndex);
        if (index < m_files.size())
            shown << m_files[index];
    }
    return shown;
}

QRect CMediaContentPreviewCtrl::ImageArea() const
{
    QRect area = rect();
    // The scroll bar's strip is left out of the image area while it is shown.
    if (!m_scrollBar->isHidden()) {
        if (IsVertical())
            area.setRight(m_scrollBar->geometry().left() - 1);
        else
            area.setBottom(m_scrollBar->geometry().top() - 1);
    }
    return area;
}

void CMediaContentPreviewCtrl::UpdateScrollBar()
{
    // When no scrolling is needed the value is forced to 0 so Render starts at the first file;
    // signals are blocked because callers render afterwards.
    const auto range = PreviewGeometry::Scrolling(static_cast<int>(m_files.size()));
    const bool vertical = IsVertical();
    m_scrollBar->setOrientation(vertical ? Qt::Vertical : Qt::Horizontal);
    m_scrollBar->blockSignals(true);
    m_scrollBar->setRange(0, range.maximum);
    if (!range.visible)
        m_scrollBar->setValue(0);
    m_scrollBar->blockSignals(false);
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scrollBar);
    if (vertical)
        m_scrollBar->setGeometry(width() - extent, 0, extent, height());
    else
        m_scrollBar->setGeometry(0, height() - extent, width(), extent);
    m_scrollBar->setVisible(range.visible);
}

void CMediaContentPreviewCtrl::ScheduleRender()
{
    // A render already queued covers this request.
    if (m_renderPending)
        return;
    m_renderPending = true;
    QMetaObject::invokeMethod(this, [this] {
        m_renderPending = false;
        Render();
    }, Qt::QueuedConnection);
}

void CMediaContentPreviewCtrl::Render()
{
    // The flag is cleared here too, so a request made after a direct render queues a new one.
    m_renderPending = false;
    if (m_cancel)
        m_cancel->store(true);
    // The old images vanish at once, and raising the generation below makes any result still on
    // its way stale.
    m_slots.clear();
    update();
    const quint64 generation = ++m_generation;
    const int first = m_scrollBar->value();
    std::vector<QString> files;
    // A scroll value past the end leaves the list empty.
    if (first >= 0 && static_cast<size_t>(first) < m_files.size())
        files.assign(m_files.begin() + first, m_files.end());
    const std::vector<QRect> areas = PreviewGeometry::Slots(ImageArea(), static_cast<int>(files.size()), IsVertical());
    // A render with nothing to decode still ends with previewReady.
    if (files.empty() || areas.empty()) {
        m_busy = false;
        emit previewReady();
        return;
    }
    // Only as many files as the areas might need go to the work: an unreadable file passes its
    // slot on, so the rest follow in order until the areas are full.
    m_cancel = AsyncTask::MakeCancelToken();
    m_busy = true;
    const qreal ratio = devicePixelRatioF();
    AsyncTask::RunThenCallback(
        this,
        [files = std::move(files), areas, ratio, codecs = m_codecs, cancel = m_cancel] {
            return PreviewRenderer::RenderSlots(files, areas, ratio, codecs.get(), cancel.get());
        },
        [this, generation](std::vector<PreviewRenderer::Slot> result) {
            if (generation != m_generation)
                return; // a newer state is being decoded
            m_slots = std::move(result);
            m_busy = false;
            update();
            emit previewReady();
        });
}

void CMediaContentPreviewCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setPen(palette().color(QPalette::Text));
    // A slot with no image that is not too large shows only the background.
    for (const auto& slot : m_slots) {
        if (!slot.image.isNull())
            painter.drawImage(slot.target, slot.image);
        else if (slot.tooLarge)
            painter.drawText(slot.target.adjusted(2, 2, -2, -2), Qt::AlignCenter | Qt::TextWordWrap, m_tooLargeText);
    }
}

void CMediaContentPreviewCtrl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (!m_orientationKnown && !size().isEmpty()) {
        // The direction follows the strip's first real size and stays.
        m_vertical = PreviewGeometry::IsVertical(size());
        m_orientationKnown = true;
    }
    UpdateScrollBar();
    // The scroll bar is refitted on every resize, a render only when there are files.
    if (!m_files.empty())
        ScheduleRender();
}

void CMediaContentPreviewCtrl::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Background and text colours come from the palette, so a palette change repaints.
    if (event->type() == QEvent::PaletteChange)
        update();
}

} // namespace tarnwick::app
