#pragma once
// The study selection's tree without a window: one node per patient, study, series and instance
// of a medium's content (with a check box) and the read-only information lines under them (no
// box). Checking follows the levels: checking a node checks its ancestors and everything below
// it; unchecking a node unchecks everything below it and every ancestor left without a checked
// child. The boxes reach the content's selected flags only through WriteBack.
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class CLanguage;
class DcmMediaContent;
class DcmMediaContentItem;
class DcmPatient;
class DcmStudy;
class DcmSeries;
class DcmInstance;

namespace tarnwick::app {

class ContentCheckTree {
public:
    enum Level { InfoLine = -1, PatientLevel = 0, StudyLevel = 1, SeriesLevel = 2, InstanceLevel = 3 };
    enum CheckState { NoBox = 0, Unchecked = 1, Checked = 2 };

    struct Node {
        Level level = InfoLine;
        // The content item the node stands for; null for an information line.
        DcmMediaContentItem* item = nullptr;
        QString text;
        CheckState check = NoBox;
        Node* parent = nullptr;
        int row = 0; // index among the parent's children
        std::vector<std::unique_ptr<Node>> children;

        bool HasBox() const { return check != NoBox; }
        bool IsChecked() const { return check == Checked; }
        DcmPatient* Patient() const;
        DcmStudy* Study() const;
        DcmSeries* Series() const;
        DcmInstance* Instance() const;
    };

    // Rebuilds every node from the content's selected flags; texts from the language. Patients
    // are sorted by name (case-insensitively, equal names in content order).
    void Fill(DcmMediaContent* content, const CLanguage* language);
    void Clear();

    // The top-level nodes (patients).
    const std::vector<std::unique_ptr<Node>>& Roots() const { return m_roots; }

    // Sets a node's box as a click would, with the propagation described above; every node
    // whose box changed is passed to changed (when given). Nothing for a node without a box.
    void SetChecked(Node* node, bool checked, const std::function<void(Node*)>& changed = {});
    // Every box of every patient and everything below (select all / deselect all).
    void SetAll(bool checked, const std::function<void(Node*)>& changed = {});

    // Writes the boxes into the selected flags: an unchecked level clears everything below it,
    // whatever the boxes below show.
    void WriteBack() const;

    // The image files that stand for a node, as the preview shows them: a patient's and a
    // study's series by their first instance, a series' instances, an instance itself. Empty
    // for an information line.
    static std::vector<QString> PreviewFiles(const Node* node);

private:
    std::vector<std::unique_ptr<Node>> m_roots;
};

} // namespace tarnwick::app
