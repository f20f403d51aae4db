#pragma once
// The selected patients of a medium (sorted by name) with their selected studies, as the
// anonymisation page shows them: a patient or study whose values are changed is drawn red.
// Names and descriptions from the medium are shown as they are.
#include <QAbstractItemModel>

#include <vector>

class DcmMediaContent;
class DcmPatient;
class DcmStudy;

namespace tarnwick::app {

// What a node stands for; study is null on a patient node.
struct AnonymNode {
    DcmPatient* patient = nullptr;
    DcmStudy* study = nullptr;
    int level = 0; // 0 patient node, 1 study node
};

class AnonymizationTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit AnonymizationTreeModel(QObject* parent = nullptr);

    // Null leaves the content unchanged.
    void SetContent(DcmMediaContent* content);
    // Rebuilds the nodes from the content's selected flags, or (rebuild false) only draws the
    // changed state again.
    void Fill(bool rebuild);
    // The node's record; a null record for an invalid index.
    AnonymNode Node(const QModelIndex& index) const;

    // The tree's navigation: next is the first child, else the next sibling, else the parent's
    // next sibling; previous is the previous sibling, else the parent. Invalid when there is no
    // such node.
    QModelIndex Next(const QModelIndex& index) const;
    QModelIndex Previous(const QModelIndex& index) const;

    // "0001: description".
    static QString StudyText(int number, const QString& description);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct StudyEntry {
        DcmStudy* study;
        int number; // among all of the patient's studies, from 1
    };
    struct PatientEntry {
        DcmPatient* patient;
        std::vector<StudyEntry> studies;
    };

    bool IsRed(const QModelIndex& index) const;

    DcmMediaContent* m_content = nullptr;
    std::vector<PatientEntry> m_patients;
};

} // namespace tarnwick::app
