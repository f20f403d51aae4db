#pragma once
// The thumbnail strip under the study selection's tree: the images that stand for the clicked
// patient, study, series or instance, up to six side by side (one above the other when the strip
// is higher than wide), each letterboxed into its slot, with a scroll bar for more. Decoding runs
// off the window thread; the strip holds only the images it shows, and a file that cannot be read
// takes no slot. A frame too large to preview keeps its slot and says so in it.
#include "common/AsyncTask.h"
#include "wizard/PreviewRenderer.h"

#include <QStringList>
#include <QWidget>

#include <memory>
#include <vector>

class QScrollBar;
class DcmPatient;
class DcmStudy;
class DcmSeries;
class DcmInstance;
struct DcmCodecParams;

namespace tarnwick::app {

class CMediaContentPreviewCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CMediaContentPreviewCtrl(QWidget* parent = nullptr);
    ~CMediaContentPreviewCtrl() override;

    // The decoders' settings (those of the worker's configuration); copied.
    void SetCodecParams(const DcmCodecParams& codecs);
    // The text in the slot of a frame too large to preview (the built-in one until set).
    void SetTooLargeText(const QString& text);
    const QString& TooLargeText() const { return m_tooLargeText; }

    void ShowPatient(const DcmPatient* patient);
    void ShowStudy(const DcmStudy* study);
    void ShowSeries(const DcmSeries* series);
    void ShowInstance(const DcmInstance* instance);
    void ShowFiles(const std::vector<QString>& files);
    void Clear();

    // The files in the order shown; the scroll position in files.
    const std::vector<QString>& Files() const { return m_files; }
    bool IsVertical() const;
    QScrollBar* ScrollBar() const { return m_scrollBar; }
    // The files the strip draws now (after skipped unreadable ones), for tests and benchmarks.
    QStringList ShownFiles() const;
    const std::vector<PreviewRenderer::Slot>& ShownSlots() const { return m_slots; }
    // True while a decode for the current files runs.
    bool IsBusy() const { return m_busy; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The images of the current files and scroll position are decoded and drawn.
    void previewReady();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The strip's area without the scroll bar.
    QRect ImageArea() const;
    void UpdateScrollBar();
    // Decodes the visible files again (files, scroll position or size changed).
    void Render();
    // Render once after the current events (a resize sends several).
    void ScheduleRender();

    std::vector<QString> m_files;
    std::vector<PreviewRenderer::Slot> m_slots;
    QString m_tooLargeText;
    QScrollBar* m_scrollBar = nullptr;
    // Shared with running decodes, which may end after the strip is gone.
    std::shared_ptr<const DcmCodecParams> m_codecs;
    // Set when the strip's newer state makes a running decode useless.
    AsyncTask::CancelToken m_cancel;
    quint64 m_generation = 0;
    bool m_busy = false;
    bool m_renderPending = false;
    bool m_orientationKnown = false;
    bool m_vertical = false;
};

} // namespace tarnwick::app
