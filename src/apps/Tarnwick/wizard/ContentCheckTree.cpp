/*
 * Builds and edits the selection tree for a medium's content. Fill turns each patient, study,
 * series and instance into a node whose box starts from the item's selected flag, and adds
 * information lines without a box under them. SetChecked and SetAll change boxes and pass every
 * node whose box changed to a callback, so a caller can announce just those rows. WriteBack copies
 * the boxes into the selected flags top-down, and PreviewFiles picks the files the preview shows
 * for a node. Each node owns its children, points to its parent and keeps its row, which is set
 * once in Append.
 */
#include "wizard/ContentCheckTree.h"

#include "Dicom/Model/DcmMediaContent.h"
#include "Language/Language.h"

#include <algorithm>

namespace tarnwick::app {

// Each accessor checks the level before casting the shared item pointer, so asking a node for
// another level's type gives null rather than a wrongly cast pointer.
DcmPatient* ContentCheckTree::Node::Patient() const
{
    return level == PatientLevel ? static_cast<DcmPatient*>(item) : nullptr;
}
DcmStudy* ContentCheckTree::Node::Study() const
{
    return level == StudyLevel ? static_cast<DcmStudy*>(item) : nullptr;
}
DcmSeries* ContentCheckTree::Node::Series() const
{
    return level == SeriesLevel ? static_cast<DcmSeries*>(item) : nullptr;
}
DcmInstance* ContentCheckTree::Node::Instance() const
{
    return level == InstanceLevel ? static_cast<DcmInstance*>(item) : nullptr;
}

namespace {

using Node = ContentCheckTree::Node;

// The row is the list's size before the push, so it equals the node's index among its siblings,
// information lines included: after a patient's three information lines its first study gets row
// 3. The list owns the node; the returned pointer stays valid while the list keeps it.
Node* Append(std::vector<std::unique_ptr<Node>>& list, Node* parent, ContentCheckTree::Level level,
             DcmMediaContentItem* item, QString text, ContentCheckTree::CheckState check)
{
    auto node = std::make_unique<Node>();
    node->level = level;
    node->item = item;
    node->text = std::move(text);
    node->check = check;
    node->parent = parent;
    node->row = static_cast<int>(list.size());
    list.push_back(std::move(node));
    return list.back().get();
}

ContentCheckTree::CheckState Box(bool selected)
{
    return selected ? ContentCheckTree::Checked : ContentCheckTree::Unchecked;
}

// "label: value"; values from the medium are arguments only, never a format.
void AddInfo(Node* parent, const CLanguage* language, const char* key, const QString& value)
{
    // Without a language the key itself becomes the label.
    const QString label = language ? language->GetText(QString::fromLatin1(key)) : QString::fromLatin1(key);
    Append(parent->children, parent, ContentCheckTree::InfoLine, nullptr, QStringLiteral("%1: %2").arg(label, value),
           ContentCheckTree::NoBox);
}

// "0001: text"
QString Numbered(int number, const QString& text)
{
    // The number is padded with zeros to four digits, so 7 gives "0007: text"; 12345 keeps all
    // five digits.
    return QStringLiteral("%1: %2").arg(QStringLiteral("%1").arg(number, 4, 10, QLatin1Char('0')), text);
}

// Depth-first over the whole subtree; only boxed nodes whose state really differs are changed and
// reported, so information lines and boxes already in the wanted state give no callback, yet their
// children are still visited.
void SetSubtree(Node* node, bool checked, const std::function<void(Node*)>& changed)
{
    if (node->HasBox()) {
        const auto state = Box(checked);
        if (node->check != state) {
            node->check = state;
            if (changed)
                changed(node);
        }
    }
    for (auto& child : node->children)
        SetSubtree(child.get(), checked, changed);
}

// Information lines count as unchecked, since IsChecked is false without a box.
bool AnyChildChecked(const Node* node)
{
    return std::any_of(node->children.begin(), node->children.end(),
                       [](const auto& child) { return child->IsChecked(); });
}

} // namespace

void ContentCheckTree::Clear()
{
    m_roots.clear();
}

void ContentCheckTree::Fill(DcmMediaContent* content, const CLanguage* language)
{
    // Clearing before the null check leaves an empty tree for null content.
    m_roots.clear();
    if (!content)
        return;
    std::vector<DcmPatient*> patients;
    for (auto& patient : content->patients)
        patients.push_back(patient.get());
    std::stable_sort(patients.begin(), patients.end(), [](const DcmPatient* a, const DcmPatient* b) {
        return QString::compare(a->GetPatientName(), b->GetPatientName(), Qt::CaseInsensitive) < 0;
    });
    for (DcmPatient* patient : patients) {
        Node* p = Append(m_roots, nullptr, PatientLevel, patient, patient->GetPatientName(), Box(patient->IsSelected()));
        AddInfo(p, language, "process_content_id", patient->GetPatientID());
        AddInfo(p, language, "process_content_dateofbirth", patient->GetPatientBirthDateText());
        AddInfo(p, language, "process_content_sex", patient->GetPatientSex());
        // Studies are numbered from 1 per patient, series per study and instances per series, in
        // content order.
        int studyNumber = 0;
        for (auto& study : *patient) {
            Node* st = Append(p->children, p, StudyLevel, study.get(), Numbered(++studyNumber, study->GetStudyDescription()),
                              Box(study->IsSelected()));
            AddInfo(st, language, "process_content_accessionno", study->GetAccessionNumber());
            AddInfo(st, language, "process_content_studyuid", study->GetStudyInstanceUID());
            AddInfo(st, language, "process_content_studydate", study->GetStudyDate(true));
            AddInfo(st, language, "process_content_studytime", study->GetStudyTime(true));
            AddInfo(st, language, "process_content_modalities", study->GetModalities());
            int seriesNumber = 0;
            for (auto& series : *study) {
                Node* se = Append(st->children, st, SeriesLevel, series.get(),
                                  Numbered(++seriesNumber, series->GetSeriesDescription()), Box(series->IsSelected()));
                AddInfo(se, language, "process_content_seriesuid", series->GetSeriesInstanceUID());
                AddInfo(se, language, "process_content_modality", series->GetModality());
                int instanceNumber = 0;
                // The reserve adds room for the instances to the two information lines already
                // appended.
                se->children.reserve(se->children.size() + series->size());
                for (auto& instance : *series)
                    Append(se->children, se, InstanceLevel, instance.get(),
                           Numbered(++instanceNumber, instance->GetFilePath()), Box(instance->IsSelected()));
            }
        }
    }
}

// Checking first walks up and checks every boxed ancestor still unchecked, then checks the whole
// subtree. Unchecking clears the subtree and then climbs while the parent has no checked child
// left: unchecking the only checked series of a study unchecks the study, and the patient too when
// none of its other studies is checked.
void ContentCheckTree::SetChecked(Node* node, bool checked, const std::function<void(Node*)>& changed)
{
    if (!node || !node->HasBox())
        return;
    if (checked) {
        for (Node* up = node->parent; up; up = up->parent) {
            if (up->HasBox() && !up->IsChecked()) {
                up->check = Checked;
                if (changed)
                    changed(up);
            }
        }
        SetSubtree(node, true, changed);
        return;
    }
    SetSubtree(node, false, changed);
    // A level left without a checked child is unchecked too, up to the first that keeps one.
    for (Node* current = node; current->parent && current->parent->HasBox(); current = current->parent) {
        if (AnyChildChecked(current->parent))
            break;
        if (current->parent->IsChecked()) {
            current->parent->check = Unchecked;
            if (changed)
                changed(current->parent);
        }
    }
}

// No upward pass is needed because every root is a patient without a parent.
void ContentCheckTree::SetAll(bool checked, const std::function<void(Node*)>& changed)
{
    for (auto& root : m_roots)
        SetSubtree(root.get(), checked, changed);
}

// Top-down: a node's flag is written, and only when its box is checked are its children visited,
// so the flags below an unchecked node are not written here. Nodes without a box or whose accessor
// gives null for their level are skipped.
void ContentCheckTree::WriteBack() const
{
    for (const auto& p : m_roots) {
        DcmPatient* patient = p->Patient();
        if (!patient || !p->HasBox())
            continue;
        patient->SetSelected(p->IsChecked());
        if (!p->IsChecked())
            continue;
        for (const auto& st : p->children) {
            DcmStudy* study = st->Study();
            if (!study || !st->HasBox())
                continue;
            study->SetSelected(st->IsChecked());
            if (!st->IsChecked())
                continue;
            for (const auto& se : st->children) {
                DcmSeries* series = se->Series();
                if (!series || !se->HasBox())
                    continue;
                series->SetSelected(se->IsChecked());
                if (!se->IsChecked())
                    continue;
                for (const auto& in : se->children) {
                    if (DcmInstance* instance = in->Instance(); instance && in->HasBox())
                        instance->SetSelected(in->IsChecked());
                }
            }
        }
    }
}

// The node's item must be non-null for its level, since every case dereferences its accessor
// without a check.
std::vector<QString> ContentCheckTree::PreviewFiles(const Node* node)
{
    std::vector<QString> files;
    if (!node)
        return files;
    // A patient or study contributes one file per non-empty series, its first instance, in content
    // order; empty series add nothing.
    auto firstOfSeries = [&files](const DcmSeries& series) {
        if (!series.empty())
            files.push_back(series.front()->GetFilePath());
    };
    auto seriesOfStudy = [&](const DcmStudy& study) {
        for (const auto& series : study)
            firstOfSeries(*series);
    };
    switch (node->level) {
    case PatientLevel:
        for (const auto& study : *node->Patient())
            seriesOfStudy(*study);
        break;
    case StudyLevel:
        seriesOfStudy(*node->Study());
        break;
    case SeriesLevel:
        for (const auto& instance : *node->Series())
            files.push_back(instance->GetFilePath());
        break;
    case InstanceLevel:
        files.push_back(node->Instance()->GetFilePath());
        break;
    case InfoLine:
        break;
    }
    return files;
}

} // namespace tarnwick::app
